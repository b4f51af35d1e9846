#include "app/SavePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace kestrelbay;

// Runs `act` on the modal dialog once it is open.
void whenDialogOpens(std::function<void(QFileDialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

TEST(SavePanel, OffersOnePackageTypeWithTheProposedNameAndNewFolders) {
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    bool inspected = false;
    whenDialogOpens([&](QFileDialog& dialog) {
        inspected = true;
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Newton package (*.pkg)"});
        EXPECT_EQ(dialog.defaultSuffix(), "pkg");
        EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        const auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Backdrop.pkg");
        dialog.reject();
    });

    SavePanel panel;
    try {
        panel.chooseSaveDestination("Backdrop.pkg");
        ADD_FAILURE() << "a rejected dialog chose a destination";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "SavePanel");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.message(), "Save cancelled.");
    }
    EXPECT_TRUE(inspected);
}

TEST(SavePanel, ReturnsTheFileTheUserSettledOn) {
    QTemporaryDir folder;
    whenDialogOpens([&](QFileDialog& dialog) {
        dialog.setDirectory(folder.path());
        dialog.selectFile("Renamed");
        QMetaObject::invokeMethod(&dialog, "accept");
    });

    const QString chosen = SavePanel().chooseSaveDestination("Backdrop.pkg");

    EXPECT_EQ(chosen, folder.filePath("Renamed.pkg")); // the default suffix is added
}

} // namespace
