/*
 * Answers the save dialog from within its own modal loop. chooseSaveDestination() blocks until the
 * user has settled, so each test first queues a timer callback that will act on the dialog and
 * only then makes the call; the other order would wait for ever. A cancelled dialog comes back as
 * a DomainError, an accepted one as a path. The last two tests add the remembered folder, which
 * lives in an in-memory settings store and changes only once a package counts as saved.
 */
#include "app/SavePanel.h"

#include "TestEnvironment.h"
#include "app/ContentView.h"
#include "app/OverrideCursor.h"
#include "generation/TemplateSources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace kestrelbay;

// Runs `act` on the modal window of type `Modal` once it is the active one.
template <typename Modal>
void whenOpen(std::function<void(Modal&)> act, int tries = 1000) {
    // The zero timer fires when an event loop next runs, which is the modal one once the caller
    // has opened its window. If no window of this type is active yet, it queues itself again with
    // one try less: from 1000 down to 0 that makes 1001 looks before the failure is reported.
    QTimer::singleShot(0, [act, tries] {
        auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
        if (modal)
            act(*modal);
        else if (tries > 0)
            whenOpen<Modal>(act, tries - 1);
        else
            ADD_FAILURE() << "no " << Modal::staticMetaObject.className() << " opened";
    });
}

void whenDialogOpens(std::function<void(QFileDialog&)> act) {
    whenOpen<QFileDialog>(std::move(act));
}

// Accepts the dialog with `name` typed in `folder`.
void answerDialog(const QString& folder, const QString& name) {
    // Captured by value, since the callback runs after this function has returned.
    whenDialogOpens([folder, name](QFileDialog& dialog) {
        dialog.setDirectory(folder);
        dialog.selectFile(name);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
}

TEST(SavePanel, OffersOnePackageTypeWithTheProposedNameAndNewFolders) {
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    // Set only by the callback and checked at the end, so the test cannot pass with the
    // expectations inside it never run.
    bool inspected = false;
    whenDialogOpens([&](QFileDialog& dialog) {
        inspected = true;
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.nameFilters(), QStringList{"Newton package (*.pkg)"});
        EXPECT_EQ(dialog.defaultSuffix(), "pkg");
        EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite)); // asked after .pkg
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

TEST(SavePanel, ReturnsTheFileTheUserSettledOnEndingInPkg) {
    QTemporaryDir folder;
    // Typed name and resulting file. Only an ending of .pkg in either case counts as present: the
    // ".2" of "Harbour v1.2" and the ".png" of "photo.png" are kept and get .pkg after them, while
    // "x.PKG" stays as typed.
    const std::pair<QString, QString> names[] = {
        {"Renamed", "Renamed.pkg"},       {"Harbour v1.2", "Harbour v1.2.pkg"},
        {"photo.png", "photo.png.pkg"},   {"x.PKG", "x.PKG"},
        {"Backdrop.pkg", "Backdrop.pkg"},
    };
    for (const auto& [typed, saved] : names) {
        answerDialog(folder.path(), typed);
        EXPECT_EQ(SavePanel().chooseSaveDestination("Backdrop.pkg"), folder.filePath(saved));
    }
}

TEST(SavePanel, ShowsTheUsualCursorOverTheBusyWindow) {
    const OverrideCursor busy(Qt::WaitCursor);
    // Optional, so that a callback that never ran cannot be mistaken for a cursor shape.
    std::optional<Qt::CursorShape> shown;
    whenDialogOpens([&](QFileDialog& dialog) {
        shown = QGuiApplication::overrideCursor()->shape();
        dialog.reject();
    });
    // Rejecting makes the call throw, so the check of the wait cursor below covers its return on
    // the exception path.
    EXPECT_THROW(SavePanel().chooseSaveDestination("Backdrop.pkg"), DomainError);
    EXPECT_EQ(shown, Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

TEST(SavePanel, AsksBeforeReplacingTheFinalName) {
    QTemporaryDir folder;
    QFile existing(folder.filePath("Harbour v1.2.pkg"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    // Declined: back to the dialog, which is then accepted again and the file replaced.
    QStringList asked;
    // Queues the answer to the next message box and notes its question. `then` runs in the same
    // callback, after the click, so the following step is queued before the panel goes on.
    auto answer = [&asked](const QString& button, std::function<void()> then) {
        whenOpen<QMessageBox>([&asked, button, then](QMessageBox& box) {
            asked << box.text();
            for (QAbstractButton* choice : box.buttons()) {
                // Button texts carry a mnemonic marker, so "&Replace" has to lose it before it
                // equals "Replace".
                if (choice->text().remove('&') == button) {
                    choice->click();
                    break;
                }
            }
            then();
        });
    };
    whenDialogOpens([&](QFileDialog& dialog) {
        dialog.setDirectory(folder.path());
        dialog.selectFile("Harbour v1.2");
        QMetaObject::invokeMethod(&dialog, "accept");
        answer("Cancel", [&] {
            whenDialogOpens([&](QFileDialog& again) {
                // Nothing is typed again: the expected path at the end holds only if the reopened
                // dialog kept the folder and the name.
                QMetaObject::invokeMethod(&again, "accept");
                answer("Replace", [] {});
            });
        });
    });

    EXPECT_EQ(SavePanel().chooseSaveDestination("Backdrop.pkg"),
              folder.filePath("Harbour v1.2.pkg"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.constFirst().contains("“Harbour v1.2.pkg” already exists"));
}

TEST(SavePanel, StartsInTheFolderOfTheLastSavedPackage) {
    QTemporaryDir first;
    QTemporaryDir second;
    auto settings = std::make_shared<MemorySettingsStore>();
    auto folder = std::make_shared<RememberedFolder>(settings, RememberedFolder::packageKey,
                                                     QStandardPaths::DocumentsLocation);
    const QString home = QString::fromStdString(fixtures::TestEnvironment::home());
    EXPECT_EQ(folder->folder(), home); // no Documents folder in the test's home

    // One save from opening to packageSaved(): the dialog has to open in `expected`, the user
    // moves to `next`, and the store must not hold `next` until the package is reported as saved.
    auto startsIn = [&](const QString& expected, const QString& next) {
        whenDialogOpens([expected, next](QFileDialog& dialog) {
            EXPECT_EQ(dialog.directory().absolutePath(), QDir(expected).absolutePath());
            dialog.setDirectory(next);
            dialog.selectFile("Harbour");
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        SavePanel panel(nullptr, folder);
        const QString chosen = panel.chooseSaveDestination("Backdrop.pkg");
        // The first round starts with no stored key, hence contains() before the value is read.
        EXPECT_FALSE(settings->contains("packageFolder") &&
                     settings->readText("packageFolder", {}) == next)
            << "remembered before the package was written";
        panel.packageSaved(chosen);
    };
    startsIn(home, first.path());
    EXPECT_EQ(settings->readText("packageFolder", {}), first.path());
    startsIn(first.path(), second.path());
    // Leaves the first folder remembered, which is the one deleted next.
    startsIn(second.path(), first.path());

    // A remembered folder that has gone since gives the standard one again.
    ASSERT_TRUE(QDir(first.path()).removeRecursively());
    EXPECT_EQ(folder->folder(), home);
}

// Through the Generate Package action: a write that fails leaves the folder remembered before.
TEST(SavePanel, RemembersTheFolderOnlyOnceThePackageIsWritten) {
    QTemporaryDir earlier;
    QTemporaryDir chosen;
    auto settings = std::make_shared<MemorySettingsStore>();
    settings->writeText(RememberedFolder::packageKey, earlier.path());
    PackageGeneration::GenerationServices services;
    services.templates = PackageGeneration::bundledTemplates();
    services.destinations = std::make_shared<SavePanel>(
        nullptr, std::make_shared<RememberedFolder>(settings, RememberedFolder::packageKey,
                                                    QStandardPaths::DocumentsLocation));
    // The writer below reads this by reference at each call, so one view serves both the failing
    // and the succeeding save.
    bool writable = false;
    services.writePackage = [&](const QString& path, const ByteBuffer& package) {
        if (!writable)
            throw DomainError("File", ENOSPC, path.toStdString() + ": No space left on device");
        PackageGeneration::writePackageAtomically(path, package);
    };
    ContentView view(settings, services);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    view.setSelectedImage(Picture(image, image.size()));

    // The failure has to come first, while the earlier folder is still stored. It also leaves no
    // Harbour.pkg behind, so the second round meets no question about replacing one.
    for (const bool succeeds : {false, true}) {
        writable = succeeds;
        // Queued before generatePackage(), which opens the dialog and does not return until it is
        // answered.
        answerDialog(chosen.path(), "Harbour");
        view.generatePackage();
        EXPECT_EQ(view.statusLevel(), succeeds ? StatusLevel::ok : StatusLevel::error)
            << view.statusText().toStdString();
        EXPECT_EQ(settings->readText(RememberedFolder::packageKey, {}),
                  succeeds ? chosen.path() : earlier.path());
    }
}

} // namespace
