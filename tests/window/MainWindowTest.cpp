/*
 * Drives the main window through Qt Test and checks what a user would see, hear from a screen
 * reader or find on disk. Most tests make a Harness, put settings, templates or scripted answers
 * in place, call start(), and then act by mouse, keys or drops on widgets found by their object
 * name. The scripted open dialog and save chooser stand where modal dialogs would wait for a user,
 * and record what they were asked. main() has to prepare the screen and the environment before it
 * makes the application object.
 */
#include "app/MainWindow.h"

#include "FakeNewtonLine.h"
#include "LaptopScreen.h"
#include "SerialLocks.h"
#include "SyntheticTemplate.h"
#include "TestEnvironment.h"
#include "WindowChecks.h"
#include "WindowHarness.h"
#include "app/ContentView.h"
#include "app/FinalCropPreview.h"
#include "app/KestrelbayApp.h"
#include "app/PictureInput.h"
#include "app/RememberedFolder.h"
#include "app/SendDialog.h"
#include "app/SettingsStore.h"
#include "app/StatusIcons.h"
#include "app/TemplateInfoSheet.h"
#include "app/WindowWidgets.h"
#include "generation/TemplateSources.h"
#include "package/BackdropCheck.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrelbay;

namespace {

// Plays the user in front of the open dialog: it hands out the answer set by the test at once and
// records what the program asks of it and reports back.
class ScriptedOpenDialog final : public PictureInput::OpenDialog {
public:
    // Empty stands for a cancelled dialog, so a test that sets nothing plays a user who cancels.
    std::optional<QString> answer;
    int calls = 0;
    // Files reported back as loaded, in order; a file that was chosen but could not be read must
    // not turn up here.
    QStringList loaded;
    std::optional<QString> chooseImageFile() override {
        ++calls;
        return answer;
    }
    void pictureLoaded(const QString& path) override { loaded << path; }
};

// Qt gives a null pointer when no override cursor is set. That becomes nullopt, so a test can tell
// a busy cursor from one that was put back.
std::optional<Qt::CursorShape> overrideCursor() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional(cursor->shape()) : std::nullopt;
}

// Plays the user in front of the save dialog. It accepts the proposed name in a folder set by the
// test, or cancels.
class ScriptedSaveChooser final : public PackageGeneration::SaveDestinationChooser {
public:
    QString folder;
    QString proposed;
    std::optional<Qt::CursorShape> cursorWhenAsked;
    bool cancel = false;
    QString chooseSaveDestination(const QString& proposedFileName) override {
        proposed = proposedFileName;
        // Taken before the cancel branch, so a cancelled run records its cursor too.
        cursorWhenAsked = overrideCursor();
        // Leaves by an exception: cancelling has no return value of its own.
        if (cancel)
            PackageGeneration::throwSaveCancelled();
        return folder + '/' + proposedFileName;
    }
};

// The window with scripted open and save dialogs.
struct Harness : WindowHarness {
    std::shared_ptr<ScriptedOpenDialog> open = std::make_shared<ScriptedOpenDialog>();
    std::shared_ptr<ScriptedSaveChooser> save = std::make_shared<ScriptedSaveChooser>();

    // Saved packages land in the test's temporary folder, next to the pictures it writes.
    Harness() { save->folder = dir.path(); }

    // Hides the start of the base so that no test has to pass the two scripted dialogs itself.
    // Settings and templates have to be in place by the time this is called.
    void start() { WindowHarness::start(save, open); }

    QString statusText() const { return child<ElidedLabel>("statusText")->text(); }
    QString selectedFile() const { return child<ElidedLabel>("selectedFile")->text(); }

    // Writes a picture in one plain colour and returns its full path. The format comes from the
    // argument and not from the file name, so a JPEG needs both to be given.
    QString picture(const QString& name, QSize size = {870, 500}, const char* format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        const QString path = dir.filePath(name);
        // QVERIFY returns without a value and so cannot be used in this function; qFatal ends the
        // whole run instead of letting a test go on without its picture.
        if (!image.save(path, format))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Takes the way of a file whose path is already known, with no dialog involved.
    void load(const QString& path) { PictureInput::loadImage(*view, QUrl::fromLocalFile(path)); }
};

// Delivers a whole drag and drop to `target` as a file manager would, offering to copy or move
// the file and, with Shift held, proposing to move it; true if the drop was taken, with the
// action it was taken with in `taken`.
bool dropOn(QWidget* target, const QMimeData& data, Qt::DropAction* taken = nullptr) {
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    // The events are sent directly instead of queued, so each has been handled by the time the
    // next line looks at it.
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &enter);
    // A widget that refuses the enter event gets no further events from a real drag either, so the
    // sequence ends here and `taken` keeps its old value.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &drop);
    // With Shift held the event starts out as a move, so a copy found here was chosen by the
    // widget.
    if (taken)
        *taken = drop.dropAction();
    return drop.isAccepted();
}

// Icons and pixmaps have no comparison by content, while images compare pixel by pixel. A pixmap
// converts to an icon, so a label's pixmap can be passed in as well, and both sides are brought to
// the same size.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

} // namespace

// Qt Test runs each private slot as a test, and one whose name ends in _data fills the table for
// the slot without that ending. Tests share no window: each makes what it needs as a local and
// drops it at the end, so they can run alone or in another order.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Starts with empty settings, so the values below are the program's own defaults.
    void freshStartShowsTheDefaults() {
        Harness h;
        h.start();
        QCOMPARE(h.selectedFile(), QStringLiteral("None"));
        QCOMPARE(h.statusText(), QStringLiteral("Ready."));
        QCOMPARE(h.child<QLabel>("imageIndicator")->text(), QStringLiteral("Image: missing"));
        QCOMPARE(iconImage(h.child<QLabel>("statusIcon")->pixmap()),
                 iconImage(StatusIcons::statusIcon(StatusLevel::ok)));
        QVERIFY(!h.child<QPushButton>("generateButton")->isEnabled());
        // Eleven characters, which is why the counter shows 11/12 and the bar stands at 11.
        QCOMPARE(h.child<QLineEdit>("packageName")->text(), QStringLiteral("Backdrop01H"));
        QCOMPARE(h.child<QLineEdit>("packageName")->placeholderText(),
                 QStringLiteral("Max 12 chars"));
        QCOMPARE(h.child<QLabel>("nameCounter")->text(), QStringLiteral("11/12"));
        QCOMPARE(h.child<QProgressBar>("nameFraction")->value(), 11);
        QVERIFY(h.child<QRadioButton>("vertical")->isChecked());
        QCOMPARE(h.child<QLabel>("targetSize")->text(), QStringLiteral("320x365"));
        QVERIFY(h.child<QWidget>("advancedOptions")->isVisible());
        QVERIFY(h.child<QWidget>("previewEmpty")->isVisible());
        QVERIFY(h.child<QWidget>("previewEmpty")->height() >= 345);
        QVERIFY(!h.child<FinalCropPreview>("")->preview());

        const std::pair<const char*, QStringList> pickers[] = {
            {"invertGrayscale", {"On", "Off"}},
            {"swapNibbles", {"On", "Off"}},
            {"dithering", {"Off", "Floyd\u2013Steinberg"}},
        };
        // The choice expected in each picker, in the order of the table above; the two lists must
        // be kept in step.
        const QStringList current{"On", "Off", "Floyd\u2013Steinberg"};
        for (std::size_t i = 0; i < std::size(pickers); ++i) {
            auto* box = h.child<QComboBox>(pickers[i].first);
            QStringList items;
            for (int item = 0; item < box->count(); ++item)
                items << box->itemText(item);
            QCOMPARE(items, pickers[i].second);
            QCOMPARE(box->currentText(), current[static_cast<qsizetype>(i)]);
        }
        // main() makes a bare QApplication, so the test has to call this itself before it looks at
        // the desktop file name and the icons.
        KestrelbayApp::matchDesktopEntry(*qApp);
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("kestrelbay"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());
        QVERIFY(!h.window->windowIcon().pixmap(64, 64).isNull());
        QCOMPARE(h.window->windowIcon().pixmap(64, 64).toImage(),
                 QIcon(":/icons/kestrelbay.png").pixmap(64, 64).toImage());
        // Comes last so that it covers all of the reading above: showing a default must not store
        // it, or a later change of that default would never reach this user.
        QVERIFY2(h.settings->values().isEmpty(), "a start without a change wrote a setting");
    }

    void showingTheWindowRestoresTheStoredOrientation() {
        Harness h;
        // Written before start(), because the stored values are read when the window is first
        // shown.
        h.settings->writeText(ContentView::Keys::orientationRaw, QStringLiteral("horizontal"));
        h.settings->writeBool(ContentView::Keys::advancedOpen, false);
        h.start();
        QVERIFY(h.child<QRadioButton>("horizontal")->isChecked());
        QCOMPARE(h.child<QLabel>("targetSize")->text(), QStringLiteral("435x250"));
        // The restore is reported with the same words as a click on the other orientation.
        QCOMPARE(h.statusText(), QStringLiteral("Orientation changed."));
        QVERIFY(!h.child<QWidget>("advancedOptions")->isVisible()); // as they were left

        // Shown again, as after being minimised, it restores nothing.
        QTest::mouseClick(h.child<QToolButton>("advancedToggle"), Qt::LeftButton);
        QTest::mouseClick(h.child<QRadioButton>("vertical"), Qt::LeftButton);
        // Changed behind the view's back. If showing the window restored the setting a second
        // time, the button would jump back to horizontal and the last check would fail.
        h.settings->writeText(ContentView::Keys::orientationRaw, QStringLiteral("horizontal"));
        h.window->hide();
        h.window->show();
        // Showing is not finished when show() returns; without the wait the checks could run
        // before the window has reacted to it.
        QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
        QVERIFY(h.view->advancedOpen());
        QVERIFY(h.child<QRadioButton>("vertical")->isChecked());
    }

    // Each row is one drop: what is dropped, on which widget, and what the window says afterwards.
    // "Before the drop." and earlier.png are what the test sets up first, so a row that expects
    // them expects that nothing changed.
    void drops_data() {
        QTest::addColumn<QStringList>("files"); // names in the test folder, or whole URLs
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("sends"); // the package the Send dialog opens with

        QTest::newRow("picture on the preview")
            << QStringList{"photo.jpeg"} << "previewBox" << true << "Image loaded."
            << "photo.jpeg" << QString();
        QTest::newRow("picture on the name field")
            << QStringList{"photo.jpeg"} << "packageName" << true << "Image loaded."
            << "photo.jpeg" << QString();
        // One picture fits, so the first of the files counts and the others are left alone.
        QTest::newRow("three files load the first")
            << QStringList{"first.png", "second.png", "third.png"} << "statusBar" << true
            << "Image loaded."
            << "first.png" << QString();
        // A local file is taken without a look inside; that it cannot be read comes out afterwards
        // as an error, and the earlier picture stays. %d stands for the test folder, whose path is
        // not known until the test runs.
        QTest::newRow("not a picture")
            << QStringList{"notes.txt"} << "previewBox" << true
            << "Could not read image. %d/notes.txt: not a picture Kestrelbay can read: "
               "Unsupported image format."
            << "earlier.png" << QString();
        // Refused already when the drag enters, so neither status nor picture changes.
        QTest::newRow("not a local file") << QStringList{"https://example.com/photo.png"}
                                          << "previewBox" << false << "Before the drop."
                                          << "earlier.png" << QString();
        QTest::newRow("no file at all")
            << QStringList{} << "previewBox" << false << "Before the drop."
            << "earlier.png" << QString();
        // Again the first file decides: the picture behind the package is not loaded, and the
        // status line stays as it was.
        QTest::newRow("package by its name")
            << QStringList{"Harbour.pkg", "first.png"} << "previewBox" << true << "Before the drop."
            << "earlier.png"
            << "Harbour.pkg";
        // Without a file name ending, the first bytes of the file have to tell that it is a
        // package.
        QTest::newRow("package by its signature")
            << QStringList{"download"} << "statusBar" << true << "Before the drop."
            << "earlier.png"
            << "download";
    }

    void drops() {
        QFETCH(QStringList, files);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        QFETCH(QString, status);
        QFETCH(QString, selected);
        QFETCH(QString, sends);

        Harness h;
        h.start();
        // Gives the rows that fail or are refused something to keep, so that "unchanged" is not
        // confused with "empty".
        h.load(h.picture("earlier.png"));
        h.picture("photo.jpeg", {640, 480}, "JPEG");
        h.picture("first.png", {400, 400});
        h.picture("second.png");
        h.picture("third.png");
        // Harbour.pkg has the name but not the first bytes of a package, download has the first
        // bytes but not the name, so each of the two shows one way of recognising a package on its
        // own.
        const std::pair<const char*, QByteArray> written[] = {
            {"notes.txt", "not a picture"},
            {"Harbour.pkg", "any bytes: the dialog tells whether they are a package"},
            {"download", QByteArray("package1").append(64, '\0')},
        };
        for (const auto& [name, bytes] : written) {
            QFile file(h.dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        // A marker text: if it is still there afterwards, the drop reported nothing on the status
        // line.
        h.view->setStatus(StatusLevel::warning, QStringLiteral("Before the drop."));

        QMimeData data;
        QList<QUrl> urls;
        // A colon marks an entry that is a whole URL; the rest are names in the test folder.
        for (const QString& file : files)
            urls << (file.contains(':') ? QUrl(file) : QUrl::fromLocalFile(h.dir.filePath(file)));
        // File managers offer the location as text too, which a text field would take.
        data.setText(urls.isEmpty() ? QStringLiteral("plain text") : urls.constFirst().toString());
        // Left out for the row without files, so that its data offers text and no list of URLs at
        // all.
        if (!urls.isEmpty())
            data.setUrls(urls);

        // Stays at this value when the drop is refused, since dropOn then writes nothing to it.
        Qt::DropAction taken = Qt::IgnoreAction;
        QCOMPARE(dropOn(h.child<QWidget>(qPrintable(target)), data, &taken), accepted);
        if (accepted)
            QCOMPARE(taken, Qt::CopyAction); // reading a file never asks its source to move it
        QCoreApplication::processEvents();   // the accepted drop loads from the event loop
        QCOMPARE(h.statusText(), QString(status).replace(QStringLiteral("%d"), h.dir.path()));
        QCOMPARE(h.selectedFile(), selected);
        // Null when no Send dialog was opened, which the next line turns into the empty name that
        // most rows expect.
        auto* dialog = h.window->findChild<SendDialog*>();
        QCOMPARE(dialog ? QFileInfo(dialog->packagePath()).fileName() : QString(), sends);
        if (dialog) {
            QVERIFY(dialog->isVisible());
            // Closed before the remaining checks, which are about the window behind it.
            dialog->reject();
        }
        QCOMPARE(h.child<QLabel>("imageIndicator")->text(), QStringLiteral("Image: OK"));
        QVERIFY(h.child<QPushButton>("generateButton")->isEnabled());
        // Still the default name: a drop on the name field loads the picture instead of inserting
        // the text that came with it.
        QCOMPARE(h.child<QLineEdit>("packageName")->text(), QStringLiteral("Backdrop01H"));
        QVERIFY(h.child<FinalCropPreview>("")->preview().has_value());
    }

    // First cancels, then chooses: the scripted dialog has no answer until one is set further
    // down. Cancelling gives a warning rather than an error, and keeps the earlier picture.
    void uploadButton() {
        Harness h;
        h.start();
        h.load(h.picture("earlier.png"));

        QTest::mouseClick(h.child<QPushButton>("uploadButton"), Qt::LeftButton);
        QCOMPARE(h.open->calls, 1);
        QCOMPARE(h.statusText(), QStringLiteral("Upload cancelled."));
        QCOMPARE(h.view->statusLevel(), StatusLevel::warning);
        QCOMPARE(h.selectedFile(), QStringLiteral("earlier.png"));
        QVERIFY(h.view->selectedImage());

        // The size equals the vertical target of 320x365, and the format is one that the drop rows
        // do not use.
        h.open->answer = h.picture("chosen.tiff", {320, 365}, "TIFF");
        QTest::mouseClick(h.child<QPushButton>("uploadButton"), Qt::LeftButton);
        QCOMPARE(h.statusText(), QStringLiteral("Image loaded."));
        QCOMPARE(h.selectedFile(), QStringLiteral("chosen.tiff"));

        QFileDialog dialog;
        // Applied to a dialog that is never shown, so its settings can be read without a modal
        // loop.
        PictureInput::configureOpenDialog(dialog);
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog.nameFilters(),
                 QStringList{QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff)")});
    }

    // `kestrelbay FILE`: a package goes to Send to Newton, anything else is loaded as the picture.
    void startFileOpensAPackageInSendAndAPictureInTheWindow() {
        Harness h;
        h.start();
        const QString package = h.dir.filePath(QStringLiteral("Harbour.pkg"));
        QFile file(package);
        // Eight bytes are enough here: the dialog is expected to open with this path, whatever the
        // rest of the file would hold.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("package0") == 8);
        file.close();
        const QString missing = h.dir.filePath(QStringLiteral("Missing.pkg"));

        KestrelbayApp::openStartFile(*h.window, *h.view, package);
        auto* dialog = h.window->findChild<SendDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->packagePath(), package);
        QCOMPARE(h.statusText(), QStringLiteral("Ready."));
        dialog->reject();
        // The dialog goes away from the event loop after it was rejected, so this waits. The next
        // checks look for any SendDialog and would otherwise find this one.
        QTRY_VERIFY(!h.window->findChild<SendDialog*>());

        // The name says package, but there is no such file: it is then treated as a picture, and
        // the status line gives the system's own reason.
        KestrelbayApp::openStartFile(*h.window, *h.view, missing);
        QVERIFY(!h.window->findChild<SendDialog*>());
        QCOMPARE(h.statusText(), QStringLiteral("Could not read image. %1: %2.")
                                     .arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT))));
        KestrelbayApp::openStartFile(*h.window, *h.view, h.picture("photo.png"));
        QCOMPARE(h.statusText(), QStringLiteral("Image loaded."));
        QVERIFY(!h.window->findChild<SendDialog*>());
    }

    // The folder of a picture that could not be loaded is not where the next dialog starts.
    void openDialogStartsInTheLastPictureFolder() {
        Harness h;
        h.start();
        // Without a stored folder the dialog is to start in the user's Pictures folder.
        auto folder = std::make_shared<RememberedFolder>(h.settings, RememberedFolder::pictureKey,
                                                         QStandardPaths::PicturesLocation);
        PictureInput::FileOpenDialog dialog(folder);
        const QString picture = h.picture("photo.png");
        QVERIFY(QDir(h.dir.path()).mkdir(QStringLiteral("elsewhere")));
        const QString notAPicture = h.dir.filePath(QStringLiteral("elsewhere/notes.png"));
        QFile notes(notAPicture);
        // Named like a picture so that it can be chosen, but with contents that cannot be loaded.
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a picture") > 0);
        notes.close();
        // Filled by the timer below with the folder in which each dialog came up.
        QStringList startedIn;
        for (const QString& chosen : {notAPicture, picture, notAPicture}) {
            // uploadImage does not return until the dialog is closed, so the user's part has to
            // run inside the dialog's own event loop. The zero timer fires there, after the dialog
            // has become the active modal widget. Capturing by reference works because the call
            // ends within the same turn of the loop.
            QTimer::singleShot(0, [&] {
                auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(shown);
                startedIn << shown->directory().absolutePath();
                shown->selectFile(chosen);
                // accept() is protected in QFileDialog, so it is called by name through the meta
                // object.
                QMetaObject::invokeMethod(shown, "accept");
            });
            PictureInput::uploadImage(*h.view, dialog);
        }
        QCOMPARE(h.selectedFile(), QStringLiteral("photo.png"));
        // The user's Pictures folder does not exist in the test's home.
        const QString home = QString::fromStdString(fixtures::TestEnvironment::home());
        const QString loadedFrom = QFileInfo(picture).absolutePath();
        // The first dialog starts at home and its choice fails, so the second starts at home as
        // well. That one loads photo.png, so the third starts in its folder. The third choice
        // fails again and leaves the stored folder as it was.
        QCOMPARE(startedIn, (QStringList{home, home, loadedFrom}));
        QCOMPARE(h.settings->readText(RememberedFolder::pictureKey, {}), loadedFrom);
    }

    // Every way a chosen file fails names it and says why; the picture shown stays.
    void openErrorsNameTheFileAndWhy() {
        Harness h;
        h.start();
        h.load(h.picture("earlier.png"));
        const QDir dir(h.dir.path());
        QVERIFY(dir.mkdir(QStringLiteral("folder.png")));
        // Opening a pipe that nobody writes to would block, so this case would hang if the kind of
        // file were not checked first.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600) == 0);
        // Both files hold the same bytes, so the different reasons expected for them come from the
        // permissions and not from the contents.
        for (const char* name : {"notes.png", "locked.png"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
        }
        // An empty set takes away all permissions, those of the owner included.
        QVERIFY(QFile::setPermissions(dir.filePath("locked.png"), QFileDevice::Permissions()));
        std::vector<std::pair<QString, QString>> cases = {
            {"missing.png", QString::fromLocal8Bit(std::strerror(ENOENT))},
            {"folder.png", QString::fromLocal8Bit(std::strerror(EISDIR))},
            {"pipe.png", "not a regular file"}, // refused without waiting for a writer
            {"notes.png", "not a picture Kestrelbay can read: Unsupported image format"},
        };
        // Root reads any file, and so does a user in the user namespace the serial tests may
        // run in: the locked file counts only where it really is locked.
        if (QFile probe(dir.filePath("locked.png")); !probe.open(QIODevice::ReadOnly))
            cases.push_back({"locked.png", QString::fromLocal8Bit(std::strerror(EACCES))});
        // Goes through the button each time, so that the scripted dialog would be told of a load.
        // The picture loaded at the start has to survive all of the failures.
        for (const auto& [name, reason] : cases) {
            h.open->answer = dir.filePath(name);
            QTest::mouseClick(h.child<QPushButton>("uploadButton"), Qt::LeftButton);
            QCOMPARE(
                h.statusText(),
                QStringLiteral("Could not read image. %1: %2.").arg(dir.filePath(name), reason));
            QCOMPARE(h.view->statusLevel(), StatusLevel::error);
            QCOMPARE(h.selectedFile(), QStringLiteral("earlier.png"));
        }
        // Of all the failed files none was reported back as loaded; the good one that follows
        // shows that reporting works at all.
        QVERIFY(h.open->loaded.isEmpty());
        h.open->answer = h.picture("photo.png");
        QTest::mouseClick(h.child<QPushButton>("uploadButton"), Qt::LeftButton);
        QCOMPARE(h.open->loaded, QStringList{*h.open->answer});
    }

    void orientationChangeSwitchesThePreview() {
        Harness h;
        h.start();
        h.load(h.picture("wide.png"));
        // As if the template info had been read. The limits belong to one orientation's template,
        // so the switch below has to drop them.
        h.view->setCaps(TemplateCaps{12, 12});
        auto* preview = h.child<FinalCropPreview>("");
        auto* caption = h.child<QLabel>("previewCaption");
        // The picture is 870x500, but the preview has the size of the target.
        QCOMPARE(preview->preview()->size(), QSize(320, 365));
        QCOMPARE(caption->text(), QStringLiteral("320x365"));

        QTest::mouseClick(h.child<QRadioButton>("horizontal"), Qt::LeftButton);
        QCOMPARE(h.statusText(), QStringLiteral("Orientation changed."));
        QVERIFY(!h.view->caps());
        QCOMPARE(preview->preview()->size(), QSize(435, 250));
        QCOMPARE(caption->text(), QStringLiteral("435x250"));
        QCOMPARE(h.child<QLabel>("targetSize")->text(), QStringLiteral("435x250"));
        QCOMPARE(h.selectedFile(), QStringLiteral("wide.png"));

        // Each picture is rendered once per orientation: redraws and a switch back reuse it.
        const qint64 horizontal = preview->preview()->cacheKey();
        h.view->setStatus(StatusLevel::ok, QStringLiteral("redraw"));
        // An unchanged cache key means the same image object. A new rendering would get a new key
        // even if its pixels came out equal.
        QCOMPARE(preview->preview()->cacheKey(), horizontal);
        QTest::mouseClick(h.child<QRadioButton>("vertical"), Qt::LeftButton);
        QCOMPARE(caption->text(), QStringLiteral("320x365"));
        QTest::mouseClick(h.child<QRadioButton>("horizontal"), Qt::LeftButton);
        QCOMPARE(preview->preview()->cacheKey(), horizontal);

        h.load(h.picture("other.png"));
        // A new picture must not be shown with the rendering of the old one, even though the
        // orientation is the same.
        QVERIFY(preview->preview()->cacheKey() != horizontal);
    }

    void packageNameCounterAndTrimming() {
        Harness h;
        h.start();
        auto* field = h.child<QLineEdit>("packageName");
        auto* counter = h.child<QLabel>("nameCounter");
        auto* bar = h.child<QProgressBar>("nameFraction");
        // Types with real key events, so the field handles the text one character at a time, as
        // from a keyboard. Selecting all and pressing Backspace first empties it.
        auto retype = [&](const QString& text) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, text);
        };

        // Nothing is typed after the Backspace, so this leaves the field empty. An empty name is
        // counted as 0 and is no reason for a message.
        retype({});
        QCOMPARE(counter->text(), QStringLiteral("0/12"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(h.statusText(), QStringLiteral("Ready."));

        retype(QStringLiteral("Seven77"));
        QCOMPARE(counter->text(), QStringLiteral("7/12"));
        QCOMPARE(h.statusText(), QStringLiteral("Ready."));

        // Thirteen letters: the last one no longer fits, and both the field and the stored name
        // end with L.
        retype(QStringLiteral("ABCDEFGHIJKLM"));
        QCOMPARE(field->text(), QStringLiteral("ABCDEFGHIJKL"));
        QCOMPARE(h.view->displayNameStored(), QStringLiteral("ABCDEFGHIJKL"));
        QCOMPARE(counter->text(), QStringLiteral("12/12"));
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(h.statusText(), QStringLiteral("Package name trimmed to 12 characters."));
        QCOMPARE(iconImage(h.child<QLabel>("statusIcon")->pixmap()),
                 iconImage(StatusIcons::statusIcon(StatusLevel::warning)));

        // Twelve user-perceived characters that take far more than twelve UTF-16 units.
        const QString flags = QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(12);
        // A flag is one character to the user but two code points and four UTF-16 units, so the
        // twelve flags are 48 units long. All of them have to stay, which a limit in units would
        // not allow.
        h.view->setPackageName(flags);
        QCOMPARE(counter->text(), QStringLiteral("12/12"));
        QCOMPARE(field->text(), flags);
    }

    // Each row starts from a stored name of which 12 characters fit, puts the cursor somewhere and
    // adds text. A cursor of -1 selects the whole name instead. cursorAfter counts UTF-16 units,
    // as QLineEdit does.
    void nameFieldKeepsTheCursor_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("cursorAfter");
        QTest::addColumn<bool>("trimmed");

        const QString full = QStringLiteral("ABCDEFGHIJKL");
        const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
        // There is no room left, so X and Y are both refused. The letters already there are not
        // pushed out at the end, and the cursor does not move.
        QTest::newRow("typing at the start of a full name")
            << full << 0 << "XY" << false << full << 0 << true;
        QTest::newRow("typing at the end of a full name")
            << full << 12 << "M" << false << full << 12 << true;
        // Eleven letters leave one place: X goes in at 3 and moves the cursor to 4, Y is refused.
        QTest::newRow("typing inside a name with room for one")
            << "ABCDEFGHIJK" << 3 << "XY" << false << "ABCXDEFGHIJK" << 4 << true;
        // Eleven characters and ten digits: the first digit fits and the other nine are dropped.
        // The text behind the cursor is kept whole, and the cursor ends behind the digit at 5.
        QTest::newRow("pasting inside keeps what fits")
            << "Backdrop01H" << 4 << "1234567890" << true << "Back1drop01H" << 5 << true;
        // The selection is replaced, so all twelve places are free and the first twelve of the
        // twenty characters stay.
        QTest::newRow("pasting over everything") << "Backdrop01H" << -1 << "Twenty characters!!!"
                                                 << true << "Twenty chara" << 12 << true;
        // One place is left and two flags are pasted, so one goes in whole. The cursor behind it
        // stands at 4 units, not at 1.
        QTest::newRow("a flag in front of eleven letters")
            << "ABCDEFGHIJK" << 0 << flag + flag << true << flag + "ABCDEFGHIJK" << int(flag.size())
            << true;
        // Ten characters in the end, so nothing is cut and no message appears.
        QTest::newRow("typing within the limit")
            << "Backdrop" << 4 << "ZZ" << false << "BackZZdrop" << 6 << false;
    }

    void nameFieldKeepsTheCursor() {
        QFETCH(QString, name);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        QFETCH(QString, result);
        QFETCH(int, cursorAfter);
        QFETCH(bool, trimmed);

        Harness h;
        // Stored before the start, so the name is in the field without having been typed there.
        h.settings->writeText(ContentView::Keys::displayName, name);
        h.start();
        auto* field = h.child<QLineEdit>("packageName");
        field->setFocus();
        // Set after the focus, since taking the focus may change what is selected.
        if (cursor < 0)
            field->selectAll();
        else
            field->setCursorPosition(cursor);
        if (paste)
            field->insert(typed); // as pasting does
        else
            QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), result);
        QCOMPARE(h.view->displayNameStored(), result);
        QCOMPARE(field->cursorPosition(), cursorAfter);
        // The untouched "Ready." shows that no message about trimming was given for a name that
        // fits.
        QCOMPARE(h.statusText(), trimmed ? QStringLiteral("Package name trimmed to 12 characters.")
                                         : QStringLiteral("Ready."));
    }

    // A stored name is not cut when it is shown, although it has 15 characters; the counter stops
    // at its limit of 12.
    void storedLongNameShowsWhole() {
        Harness h;
        h.settings->writeText(ContentView::Keys::displayName, QStringLiteral("FifteenLetters!"));
        h.start();
        QCOMPARE(h.child<QLineEdit>("packageName")->text(), QStringLiteral("FifteenLetters!"));
        QCOMPARE(h.child<QLabel>("nameCounter")->text(), QStringLiteral("12/12"));
    }

    void statusBarShowsLevelAndCutsLongText() {
        Harness h;
        h.start();
        // Begins with warning because the window starts at ok: the first step already has to
        // change the icon.
        for (StatusLevel level : {StatusLevel::warning, StatusLevel::error, StatusLevel::ok}) {
            h.view->setStatus(level, QStringLiteral("news"));
            QCOMPARE(iconImage(h.child<QLabel>("statusIcon")->pixmap()),
                     iconImage(StatusIcons::statusIcon(level)));
        }
        // If the drawn icons looked alike, a user could not tell the levels apart by them.
        const QImage ok = iconImage(StatusIcons::drawnIcon(StatusLevel::ok));
        QVERIFY(ok != iconImage(StatusIcons::drawnIcon(StatusLevel::warning)));
        QVERIFY(ok != iconImage(StatusIcons::drawnIcon(StatusLevel::error)));

        // 307 characters, far more than the line can show. text() and the tooltip keep all of
        // them, while what is drawn ends in an ellipsis.
        const QString longText = QStringLiteral("Error: ") + QString(300, QLatin1Char('x'));
        h.view->setStatus(StatusLevel::error, longText);
        auto* text = h.child<ElidedLabel>("statusText");
        QCOMPARE(text->text(), longText);
        QVERIFY(text->displayedText().endsWith(QChar(0x2026)));
        QCOMPARE(text->toolTip(), longText);
        // The content less a margin of 12 on either side: the long text was cut to fit the bar and
        // did not widen it.
        QCOMPARE(h.child<QWidget>("statusBar")->width(), MainWindow::contentWidth - 24);

        // A line break, as in a chosen file's name, keeps the text on its one line.
        const QString twoLines = QStringLiteral("Saved first\nsecond.pkg.");
        // text() keeps the line break; what is drawn has a space in its place.
        h.view->setStatus(StatusLevel::ok, twoLines);
        QCOMPARE(text->text(), twoLines);
        QCOMPARE(text->displayedText(), QStringLiteral("Saved first second.pkg."));
        QVERIFY(text->toolTip().isEmpty()); // shown whole, so no tooltip repeats it
    }

    void busyCursorWhileWorking() {
        // Records the cursor while the template is looked up, in the middle of the build.
        struct WatchedTemplates final : PackageGeneration::TemplateSource {
            // The templates that do the real work; this class watches and passes the question on.
            std::shared_ptr<const PackageGeneration::TemplateSource> inner;
            // Mutable because locate() is const in the interface.
            mutable std::optional<Qt::CursorShape> cursor;
            std::optional<QString> locate(BackdropOrientation orientation) const override {
                cursor = overrideCursor();
                return inner->locate(orientation);
            }
        };
        Harness h;
        auto watched = std::make_shared<WatchedTemplates>();
        // Taken before h.templates is replaced in the next line; the other way round, locate()
        // would call itself without end.
        watched->inner = h.templates;
        h.templates = watched;
        h.start();
        h.load(h.picture("photo.png"));
        // A load sets nothing that it leaves behind, neither when it succeeds here nor when it
        // fails in the next lines.
        QCOMPARE(overrideCursor(), std::nullopt);
        h.load(h.dir.filePath("missing.png"));
        QVERIFY(h.statusText().startsWith(QStringLiteral("Could not read image. ")));
        QCOMPARE(overrideCursor(), std::nullopt);

        // Runs once to the end and once into the exception of a cancelled save, since the cursor
        // has to be put back on both ways out.
        for (bool cancel : {false, true}) {
            h.save->cancel = cancel;
            QTest::mouseClick(h.child<QPushButton>("generateButton"), Qt::LeftButton);
            // The busy cursor is up while the template is looked up, so it was set before the
            // build began.
            QCOMPARE(watched->cursor, std::optional(Qt::WaitCursor));
            // The save panel itself puts the usual cursor over its dialog (see its tests).
            QCOMPARE(h.save->cursorWhenAsked, std::optional(Qt::WaitCursor));
            QCOMPARE(overrideCursor(), std::nullopt);
        }
        // Left by the second round, the cancelled one.
        QCOMPARE(h.statusText(), QStringLiteral("Error: Save cancelled."));
    }

    void generatesThroughTheSaveDialog() {
        Harness h;
        h.start();
        h.load(h.picture("photo.png"));
        auto* send = h.child<QToolButton>("sendToNewtonButton");
        // Read before anything is saved; afterwards the same button names the saved file.
        QCOMPARE(send->toolTip(), QStringLiteral("Install a package on a Newton."));
        QTest::mouseClick(h.child<QPushButton>("generateButton"), Qt::LeftButton);

        QCOMPARE(h.statusText(), QStringLiteral("Saved Backdrop01H.pkg."));
        QVERIFY(send->toolTip().contains(h.dir.filePath("Backdrop01H.pkg")));
        QCOMPARE(h.save->proposed, QStringLiteral("Backdrop01H.pkg"));
        const QFileInfo written(h.dir.filePath("Backdrop01H.pkg"));
        QVERIFY(written.isFile());
        const auto templateSize = fixtures::syntheticTemplate({.bitmapStream = true}).size();
        // As long as the template it was made from: the name, identifier and bitmap are written
        // over existing bytes and nothing is inserted.
        QCOMPARE(static_cast<std::size_t>(written.size()), templateSize);
    }

#ifdef KB_BUNDLED_TEMPLATES
    // The whole road over the templates the program carries, in both orientations.
    void bundledTemplatesGiveValidPackages() {
        Harness h;
        // Replaces the synthetic templates of the harness and has to happen before start().
        h.templates = PackageGeneration::bundledTemplates();
        h.start();
        h.load(h.picture("photo.png", {1200, 800}));
        for (const char* orientation : {"vertical", "horizontal"}) {
            QTest::mouseClick(h.child<QRadioButton>(orientation), Qt::LeftButton);
            QTest::mouseClick(h.child<QPushButton>("devButton"), Qt::LeftButton);
            QCOMPARE(h.statusText(), QStringLiteral("Template info ready."));
            // The limits come from the report just made. At least 12 in both fields means that the
            // longest name the window accepts fits in full.
            QVERIFY(h.view->caps()->titleMaxChars >= 12 && h.view->caps()->installerMaxChars >= 12);
            QTest::keyClick(h.window->findChild<TemplateInfoSheet*>(), Qt::Key_Escape);
            // The sheet is modal to the window and goes away from the event loop, so it has to be
            // gone before the click on Generate can arrive.
            QTRY_VERIFY(!h.window->findChild<TemplateInfoSheet*>());

            QTest::mouseClick(h.child<QPushButton>("generateButton"), Qt::LeftButton);
            QCOMPARE(h.statusText(), QStringLiteral("Saved Backdrop01H.pkg."));
            // Both orientations save under the same name, so the file is read back in the same
            // turn, before the next one overwrites it.
            const ByteBuffer saved = fixtures::readFile(h.dir.filePath("Backdrop01H.pkg"));
            const auto check = PackageReader::checkBackdropPackage(saved);
            // The description of the first fault is asked for only when there is one, since
            // front() of an empty list is undefined.
            QVERIFY2(check.valid(),
                     check.valid() ? "" : PackageReader::describe(check.faults.front()).c_str());
        }
    }

    // The package just saved goes to the fake Newton on a pseudo-terminal typed in as the
    // connection; the outcome lands on the status line.
    void sendsTheSavedPackageToTheNewton() {
        // Opening a serial line takes a lock. Where the locks cannot be kept apart from those of
        // the machine, the test is skipped with the reason.
        if (!fixtures::serialLocksArePrivate())
            QSKIP(fixtures::whySerialLocksAreShared().c_str());
        Harness h;
        h.templates = PackageGeneration::bundledTemplates();
        h.start();
        h.load(h.picture("photo.png", {1200, 800}));
        QTest::mouseClick(h.child<QPushButton>("generateButton"), Qt::LeftButton);
        QCOMPARE(h.statusText(), QStringLiteral("Saved Backdrop01H.pkg."));

        auto newton = fake::FakeNewtonLine::onPty({});
        QTest::mouseClick(h.child<QToolButton>("sendToNewtonButton"), Qt::LeftButton);
        auto* dialog = h.window->findChild<SendDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        // The fake's pseudo-terminal is not a choice in the list, so its path is typed into the
        // editable box.
        dialog->findChild<QComboBox*>(QStringLiteral("connection"))
            ->setEditText(QString::fromStdString(newton->devicePath()));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("sendButton")),
                          Qt::LeftButton);
        // The transfer needs the event loop, which this macro keeps running while it waits, for up
        // to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(
            h.statusText(), QStringLiteral("Installed Backdrop01H.pkg on Fake Newton's Newton."),
            20'000);
        // Ends the fake's side of the line and gives back what it received.
        const fake::LineResult result = newton->finish();
        // The count is checked before the first package is compared, byte for byte, with the file
        // on disk.
        QCOMPARE(result.packages.size(), std::size_t{1});
        QVERIFY(result.packages[0] == fixtures::readFile(h.dir.filePath("Backdrop01H.pkg")));
        QTRY_VERIFY(!h.window->findChild<SendDialog*>()); // it closed itself
    }
#endif

    void sheetShowsTheReportAndClosesWithEscape() {
        Harness h;
        h.start();
        QTest::mouseClick(h.child<QPushButton>("devButton"), Qt::LeftButton);
        QCOMPARE(h.statusText(), QStringLiteral("Template info ready."));
        // The limits found in the synthetic template reach the view along with the report.
        QCOMPARE(h.view->caps(), std::optional<TemplateCaps>(TemplateCaps{12, 12}));

        auto* sheet = h.window->findChild<TemplateInfoSheet*>();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->size(), QSize(640, 440));
        QCOMPARE(sheet->findChild<QLabel*>("title")->text(), QStringLiteral("Template info"));
        // findChildren lists the labels in the order they were added, so the first and the last
        // are the top and the bottom row.
        const auto values = sheet->findChildren<QLabel*>("itemValue");
        const auto names = sheet->findChildren<QLabel*>("itemName");
        // Changes whenever a row is added to the report or a tone setting to the window.
        QCOMPARE(values.size(), 15 + 4); // the template's rows, then the four tone settings
        QCOMPARE(names.constFirst()->text(), QStringLiteral("Template file:"));
        QCOMPARE(names.constLast()->text(), QStringLiteral("Advanced: Auto levels:"));
        QCOMPARE(values.constLast()->text(), QStringLiteral("Off"));
        // Every row is a stop of the Tab key, read with its name.
        QCOMPARE(values.constFirst()->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(
            QAccessible::queryAccessibleInterface(values.constFirst())->text(QAccessible::Name),
            QStringLiteral("Template file: LONGNAME-V-LONGNAME.pkg"));
        QCOMPARE(values.constFirst()->text(), QStringLiteral("LONGNAME-V-LONGNAME.pkg"));
        QVERIFY(values.constFirst()->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The list takes the focus first; a screen reader says what it is.
        QCOMPARE(QAccessible::queryAccessibleInterface(sheet->findChild<QWidget*>("items"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Template info"));
        // The values can be selected and copied, the names beside them cannot.
        QVERIFY(!(names.constFirst()->textInteractionFlags() & Qt::TextSelectableByMouse));
        QCOMPARE(names.constFirst()->width(), 240);

        QTest::keyClick(sheet, Qt::Key_Escape);
        // Escape closes the sheet, and it is deleted a little later, from the event loop.
        QTRY_VERIFY(!h.window->findChild<TemplateInfoSheet*>());
        // Closing takes back the wish to show the sheet but keeps the report that was made.
        QVERIFY(!h.view->showTemplateSheet());
        QVERIFY(h.view->templateReport());
    }

    // The padded name shows its spaces as U+2420: every row has a glyph for each of its
    // characters in the fonts it is drawn with, so none shows as a missing-glyph box.
    void sheetDrawsEveryCharacterOfItsRows() {
        Harness h;
        h.start();
        QTest::mouseClick(h.child<QPushButton>("devButton"), Qt::LeftButton);
        auto* sheet = h.window->findChild<TemplateInfoSheet*>();
        QVERIFY(sheet);
        bool sawVisibleSpace = false;
        for (const QLabel* value : sheet->findChildren<QLabel*>("itemValue")) {
            sawVisibleSpace = sawVisibleSpace || value->text().contains(QChar(0x2420));
            // Lays the text out once more with the label's own font, as the label itself does not
            // give out its glyphs. The runs include those of fallback fonts, and a layout without
            // a line would have no glyph runs to look at.
            QTextLayout layout(value->text(), value->font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            // Glyph 0 is the one a font uses for a character it lacks.
            for (const QGlyphRun& run : layout.glyphRuns())
                QVERIFY2(!run.glyphIndexes().contains(0u), qPrintable(value->text()));
        }
        // Makes sure that the character in question was among the rows; without it the loop could
        // pass without testing anything of interest.
        QVERIFY(sawVisibleSpace);
    }

    void failedReportOpensNoSheet() {
        Harness h;
        // Writes over the harness's template, this one without the area for the installer name,
        // before start().
        fixtures::writeTemplate(h.dir.path(), {.installerArea = false});
        h.start();
        // Values that no template here has, so it shows if the failed report changes or clears
        // them.
        h.view->setCaps(TemplateCaps{20, 20});
        QTest::mouseClick(h.child<QPushButton>("devButton"), Qt::LeftButton);
        QCOMPARE(h.statusText(),
                 QStringLiteral("Error: Installer name area not detected in template."));
        QCOMPARE(h.view->statusLevel(), StatusLevel::error);
        QCOMPARE(h.view->caps(), std::optional<TemplateCaps>(TemplateCaps{20, 20}));
        // No half-made report is left, and nothing asks for the sheet, so none opens.
        QVERIFY(!h.view->templateReport());
        QVERIFY(!h.view->showTemplateSheet());
        QVERIFY(!h.window->findChild<TemplateInfoSheet*>());
    }

    void sheetWithoutReportSaysNoData() {
        // Made on its own, without a window or a report.
        TemplateInfoSheet sheet(std::nullopt);
        sheet.open();
        QCOMPARE(sheet.findChild<QLabel*>("title")->text(), QStringLiteral("Template info"));
        QCOMPARE(sheet.findChild<QLabel*>("noData")->text(), QStringLiteral("No data."));
        QTest::mouseClick(sheet.findChild<QPushButton*>("close"), Qt::LeftButton);
        QVERIFY(!sheet.isVisible());
        // Closing counts as dismissing the sheet; there is nothing in it to accept.
        QCOMPARE(sheet.result(), int(QDialog::Rejected));

        // A report without rows differs from no report: the list is there, though empty, and the
        // "No data." text is not.
        TemplateInfoSheet empty(TemplateInfoReport{"Template info", {}});
        QVERIFY(empty.findChild<QWidget*>("items"));
        QVERIFY(!empty.findChild<QLabel*>("noData"));
    }

    void layoutFacts() {
        Harness h;
        h.start();
        // The long name is there to show that it cannot widen the column; it is cut further down.
        h.load(h.picture(QStringLiteral("a-picture-with-a-file-name-far-longer-than-the-column-"
                                        "that-shows-it-could-ever-hold.png")));
        // Sizes and positions are read once the layout has come to rest.
        settle();
        const QImage shot = h.window->grab().toImage();
        QCOMPARE(shot.size(), QSize(800, 590));

        // The 812 of columns and margins centred in the 800 of the window.
        auto* left = h.child<QWidget>("leftColumn");
        auto* right = h.child<QWidget>("rightColumn");
        QCOMPARE(left->width(), 500);
        QCOMPARE(right->width(), 276);
        // (800 - 812) / 2 = -6, and the margin of 12 brings the column to 6.
        QCOMPARE(left->mapTo(h.window.get(), QPoint()), QPoint(6, 12));
        QCOMPARE(right->x() - (left->x() + left->width()), 12);
        // 6 + 500 + 12 + 276 = 794, so the right side keeps the same 6 as the left.
        QCOMPARE(right->mapTo(h.window.get(), QPoint(right->width(), 0)).x(), 800 - 6);

        auto* box = h.child<QWidget>("previewBox");
        QCOMPARE(box->height(), 304);
        // A point on the left edge at half height, away from the corners, so it hits the frame
        // itself. The colour checked next is the one the frame has while a picture is loaded.
        const QPoint corner = box->mapTo(h.window.get(), QPoint(0, box->height() / 2));
        QCOMPARE(shot.pixelColor(corner), QColor(52, 199, 89));

        auto* generate = h.child<QPushButton>("generateButton");
        QVERIFY(generate->width() >= 255 && generate->height() >= 40);

        // Nothing of the columns runs into the status bar.
        auto* status = h.child<QWidget>("statusBar");
        const int statusTop = status->mapTo(h.window.get(), QPoint()).y();
        // The last group box of a column is its lowest one; its bottom may touch the top of the
        // status bar but not pass it.
        for (QWidget* column : {left, right}) {
            const QWidget* last = column->findChildren<GroupBox*>().constLast();
            QVERIFY(last->mapTo(h.window.get(), QPoint(0, last->height())).y() <= statusTop);
        }
        // The status bar keeps the margin of 12 to the bottom of the window.
        QCOMPARE(status->mapTo(h.window.get(), QPoint(0, status->height())).y(), 590 - 12);

        // A long file name stays on one line within the column.
        auto* file = h.child<ElidedLabel>("selectedFile");
        QVERIFY(file->displayedText().endsWith(QChar(0x2026)));
        QCOMPARE(file->toolTip(), file->text()); // the whole name, on hovering it
        // The right end of the label, in the coordinates of the column, stays inside it.
        QVERIFY(file->mapTo(left, QPoint(file->width(), 0)).x() <= left->width());
    }

    // Run on a 1366 x 768 screen at scale factors 1 and 2 (see CMakeLists.txt).
    void windowFitsTheScreen_data() {
        QTest::addColumn<bool>("taller");
        QTest::newRow("default style") << false;
        QTest::newRow("taller style") << true;
    }

    void windowFitsTheScreen() {
        QFETCH(bool, taller);
        // Made before the harness, so the window is built with this style, and locals end in
        // reverse order, so the style also outlives the window.
        AppStyle style(taller ? new TallerStyle : nullptr);
        Harness h;
        h.start();
        h.load(h.picture("photo.png"));
        settle();

        MainWindow& window = *h.window;
        // What is left of the screen for windows, in the same units as the window's size.
        const QSize room = window.screen()->availableGeometry().size();
        QVERIFY(window.width() <= room.width() && window.height() <= room.height());
        const QImage shot = window.grab().toImage();
        // A grab is in device pixels: at a scale factor of 2 a window 800 wide gives an image 1600
        // wide.
        QCOMPARE(shot.size(), window.size() * window.devicePixelRatio());
        // The larger of the two sizes in each direction equals the room exactly when the default
        // size fits into it both ways. Then the window has to open at that size.
        if (!taller && room.expandedTo(MainWindow::defaultSize) == room)
            QCOMPARE(window.size(), MainWindow::defaultSize);
        // Where the screen has room, taller controls make the window taller, never squashed;
        // where it has not, the columns scroll one way only.
        auto* scroller = h.child<QScrollArea>("scroller");
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        // No vertical scroll bar means that the screen had room, so the taller controls must have
        // raised the least height of the window above the default.
        if (taller && !scroller->verticalScrollBar()->isVisible())
            QVERIFY(window.minimumHeight() > MainWindow::defaultSize.height());
        // Repeated after each change of size below, since a control can be cut off at one size and
        // fine at another.
        verifyEveryControlUsable(window);

        // The template info sheet fits the screen too, its Close button in view.
        QTest::mouseClick(h.child<QPushButton>("devButton"), Qt::LeftButton);
        auto* sheet = window.findChild<TemplateInfoSheet*>();
        QVERIFY(sheet && sheet->isVisible());
        QVERIFY(sheet->width() <= room.width() && sheet->height() <= room.height());
        auto* close = sheet->findChild<QPushButton*>("close");
        // The rectangle of the button in the coordinates of the sheet has to lie wholly inside it,
        // or part of the button could not be seen or clicked.
        QVERIFY(sheet->rect().contains(QRect(close->mapTo(sheet, QPoint()), close->size())));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!window.findChild<TemplateInfoSheet*>());

        // Room the window gains goes to the preview.
        auto* box = h.child<QWidget>("previewBox");
        const QSize small = box->size();
        const QSize larger = window.size() + QSize(200, 100);
        // Growing is tried only where the larger window still fits on the screen.
        if (larger.width() <= room.width() && larger.height() <= room.height()) {
            window.resize(larger);
            settle();
            QVERIFY(box->width() > small.width() && box->height() > small.height());
        }
        verifyEveryControlUsable(window);

        // Made as small as it goes, it stays whole.
        window.resize(1, 1);
        settle();
        QCOMPARE(window.size(), window.minimumSize());
        verifyEveryControlUsable(window);
    }

    // Compares the main controls with a table of roles, names and descriptions, then sweeps over
    // the remaining ones, and last changes the state and reads the names again.
    void screenReadersNameEveryControl() {
        Harness h;
        h.start();
        // With a picture loaded, the file name, the preview size and the status have real contents
        // to be read out.
        h.load(h.picture("photo.jpeg", {640, 480}, "JPEG"));
        // A null description is not compared, so a row can leave it open.
        struct Expected {
            const char* object;
            QAccessible::Role role;
            const char* name;
            const char* description;
        };
        const Expected expected[] = {
            {"uploadButton", QAccessible::Button, "Upload image", nullptr},
            {"selectedFile", QAccessible::StaticText, "photo.jpeg", "Selected file"},
            {"vertical", QAccessible::RadioButton, "Vertical", nullptr},
            {"targetSize", QAccessible::StaticText, "320x365", "Target size"},
            {"packageName", QAccessible::EditableText, "Package name", "At most 12 characters"},
            {"nameFraction", QAccessible::ProgressBar, "Package name length", nullptr},
            {"nameCounter", QAccessible::StaticText, "11 of 12 characters", nullptr},
            {"advancedToggle", QAccessible::Button, "Advanced options", "Expanded"},
            {"invertGrayscale", QAccessible::ComboBox, "Invert grayscale", nullptr},
            {"swapNibbles", QAccessible::ComboBox, "Swap nibbles", nullptr},
            {"dithering", QAccessible::ComboBox, "Dithering", nullptr},
            {"devButton", QAccessible::Button, "Some Dev stuff...", nullptr},
            {"toneToggle", QAccessible::Button, "Tone controls", "Collapsed"},
            {"previewBox", QAccessible::Client, "Final crop preview, 320 by 365", nullptr},
            {"previewView", QAccessible::Grouping, "Preview view", nullptr},
            {"previewModeColour", QAccessible::RadioButton, "Colour", nullptr},
            {"previewModeNewton", QAccessible::RadioButton, "Newton", nullptr},
            {"previewZoom", QAccessible::Slider, "Zoom", "1.00"},
            {"generateButton", QAccessible::Button, "Generate Package",
             "Builds the package and asks where to save it"},
            {"statusBar", QAccessible::StatusBar, "Status", nullptr},
            {"statusIcon", QAccessible::Graphic, "OK", "Status level"},
            {"statusText", QAccessible::StaticText, "Image loaded.", "OK"},
            {"imageIndicator", QAccessible::StaticText, "Image: OK", nullptr},
        };
        for (const Expected& e : expected) {
            QAccessibleInterface* item =
                QAccessible::queryAccessibleInterface(h.child<QWidget>(e.object));
            // Names the object on failure, as the loop runs over many of them.
            QVERIFY2(item, e.object);
            QCOMPARE(item->role(), e.role);
            const auto labels = item->relations(QAccessible::Label);
            // A picker is named by its choice, as every combo box is; its caption labels it.
            const QString name = e.role == QAccessible::ComboBox && !labels.isEmpty()
                                     ? labels.constFirst().first->text(QAccessible::Name)
                                     : item->text(QAccessible::Name);
            QCOMPARE(name, QString::fromUtf8(e.name));
            // The state of a toggle and the value of the slider are given here, in the
            // description, and not in the name.
            if (e.description)
                QCOMPARE(item->text(QAccessible::Description), QString::fromUtf8(e.description));
        }

        // Whatever else the window shows has a name too.
        for (QWidget* widget : h.window->findChildren<QWidget*>()) {
            // Catches a control that was added to the window but not to the table above.
            if (widget->isVisible() && isControl(widget))
                QVERIFY2(!QAccessible::queryAccessibleInterface(widget)
                              ->text(QAccessible::Name)
                              .isEmpty(),
                         widget->metaObject()->className());
        }

        // The names follow the state. (Qt announces a label's new text itself; offscreen there
        // is no accessibility bus to hear it.)
        auto said = [&](const char* object, QAccessible::Text text) {
            // Asks anew on each call, so it hears the state of that moment and not an earlier one.
            return QAccessible::queryAccessibleInterface(h.child<QWidget>(object))->text(text);
        };
        h.view->setStatus(StatusLevel::error, QStringLiteral("Error: Save cancelled."));
        QCOMPARE(said("statusText", QAccessible::Name), QStringLiteral("Error: Save cancelled."));
        QCOMPARE(said("statusText", QAccessible::Description), QStringLiteral("Error"));
        // The icon has no text of its own, so its name has to say the level.
        QCOMPARE(said("statusIcon", QAccessible::Name), QStringLiteral("Error"));
        QTest::mouseClick(h.child<QRadioButton>("horizontal"), Qt::LeftButton);
        QCOMPARE(said("previewBox", QAccessible::Name),
                 QStringLiteral("Final crop preview, 435 by 250"));
        QTest::mouseClick(h.child<QToolButton>("advancedToggle"), Qt::LeftButton);
        QCOMPARE(said("advancedToggle", QAccessible::Description), QStringLiteral("Collapsed"));
        QTest::mouseClick(h.child<QToolButton>("toneToggle"), Qt::LeftButton);
        QCOMPARE(said("toneToggle", QAccessible::Description), QStringLiteral("Expanded"));
        // Set through the view and not with the slider, so the slider has to follow the view. 2.5
        // is read out with two decimals.
        h.view->setCropPlacement({.zoom = 2.5});
        QCOMPARE(said("previewZoom", QAccessible::Description), QStringLiteral("2.50"));
        // The view switch is one choice of two, as its radio role promises.
        QTest::mouseClick(h.child<QToolButton>("previewModeNewton"), Qt::LeftButton);
        // Turning on one view turns the other off, and a screen reader is told which of them is
        // on.
        QVERIFY(!h.child<QToolButton>("previewModeColour")->isChecked());
        QVERIFY(QAccessible::queryAccessibleInterface(h.child<QWidget>("previewModeNewton"))
                    ->state()
                    .checked);
    }

    // Each row gives the keys, whether a picture is loaded first, the status afterwards and
    // whether the window is still open. The test sets the status to "Ready." beforehand, so a row
    // that expects that text expects no report.
    void shortcuts_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("stillShown");

        const QKeySequence ctrlReturn(Qt::CTRL | Qt::Key_Return);
        // The scripted dialog has no answer, so "Upload cancelled." shows that the keys did open
        // it.
        QTest::newRow("open") << QKeySequence(Qt::CTRL | Qt::Key_O) << false << "Upload cancelled."
                              << true;
        QTest::newRow("generate") << QKeySequence(Qt::CTRL | Qt::Key_G) << true
                                  << "Saved Backdrop01H.pkg." << true;
        QTest::newRow("generate from the name field")
            << ctrlReturn << true << "Saved Backdrop01H.pkg." << true;
        // Without a picture Generate is disabled, and its shortcut has to be dead as well.
        QTest::newRow("no generating without a picture") << ctrlReturn << false << "Ready." << true;
        QTest::newRow("template info")
            << QKeySequence(Qt::CTRL | Qt::Key_I) << false << "Template info ready." << true;
        // Closing and quitting leave the status alone and show themselves by the window being
        // gone.
        QTest::newRow("close") << QKeySequence(Qt::CTRL | Qt::Key_W) << false << "Ready." << false;
        QTest::newRow("quit") << QKeySequence(Qt::CTRL | Qt::Key_Q) << false << "Ready." << false;
    }

    void shortcuts() {
        QFETCH(QKeySequence, keys);
        QFETCH(bool, picture);
        QFETCH(QString, status);
        QFETCH(bool, stillShown);

        Harness h;
        h.start();
        if (picture)
            h.load(h.picture("photo.png"));
        // Loading a picture leaves its own message, which would hide whether the keys changed
        // anything.
        h.view->setStatus(StatusLevel::ok, QStringLiteral("Ready."));
        h.window->activateWindow();
        // Shortcuts work in the active window, so the keys have to wait until the window is that.
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        auto* field = h.child<QLineEdit>("packageName");
        field->setFocus();
        // Sent to the name field, the one place where keys could be taken for text instead.
        QTest::keySequence(field, keys);
        QCOMPARE(h.statusText(), status);
        QCOMPARE(h.window->isVisible(), stillShown);
        // The keys did not end up in the name, nor did they change it.
        QCOMPARE(field->text(), QStringLiteral("Backdrop01H"));
    }

    void tooltipsNameTheShortcuts() {
        Harness h;
        h.start();
        const std::pair<const char*, const char*> tips[] = {
            {"uploadButton", "Open a picture (Ctrl+O)"},
            {"generateButton", "Build the package and save it (Ctrl+G)"},
            {"devButton", "Show the template info (Ctrl+I)"},
        };
        // The shortcuts are written out in these texts, so a changed key has to be changed here
        // too.
        for (const auto& [button, tip] : tips)
            QCOMPARE(h.child<QWidget>(button)->toolTip(), QString::fromUtf8(tip));
    }

    // Takes a picture of each control without and with the focus and expects the two to differ,
    // since a keyboard user has no other sign of where the focus is.
    void focusShowsOnEveryControl() {
        Harness h;
        h.start();
        // Loaded so that Generate is enabled; it has to be able to take the focus below.
        h.load(h.picture("photo.png"));
        h.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        QTest::keyClick(h.window.get(), Qt::Key_Tab); // focus now moves by keyboard
        int checked = 0;
        for (QWidget* widget : h.window->findChildren<QWidget*>()) {
            // A disabled control takes no focus.
            if (!widget->isVisible() || !widget->isEnabled() ||
                !(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
                continue;
            // Moves the focus away from the control first, or the picture taken next might already
            // show it. Upload serves for this, and Generate takes its place when Upload itself is
            // being checked.
            h.child<QWidget>("uploadButton") == widget
                ? h.child<QWidget>("generateButton")->setFocus(Qt::TabFocusReason)
                : h.child<QWidget>("uploadButton")->setFocus(Qt::TabFocusReason);
            const QImage before = widget->grab().toImage();
            widget->setFocus(Qt::TabFocusReason);
            // Had the focus been refused, the two pictures would be equal for another reason.
            QVERIFY(widget->hasFocus());
            QVERIFY2(widget->grab().toImage() != before, qPrintable(widget->objectName()));
            ++checked;
        }
        // A lower bound, so that the test cannot pass because the conditions above skipped nearly
        // everything.
        QVERIFY(checked >= 9);
    }

    void advancedOptionsCollapse() {
        Harness h;
        h.start();
        auto* options = h.child<QWidget>("advancedOptions");
        QTest::mouseClick(h.child<QToolButton>("advancedToggle"), Qt::LeftButton);
        QVERIFY(!options->isVisible());
        // The view is told of the change too, not just the widget.
        QCOMPARE(h.view->advancedOpen(), false);

        QTest::mouseClick(h.child<QToolButton>("advancedToggle"), Qt::LeftButton);
        QVERIFY(options->isVisible());
        auto* dithering = h.child<QComboBox>("dithering");
        dithering->setFocus();
        // An arrow key changes the choice without opening the list: Up goes from the second entry,
        // Floyd–Steinberg, to the first, Off.
        QTest::keyClick(dithering, Qt::Key_Up);
        QCOMPARE(h.view->ditherModeRawStored(), QStringLiteral("off"));
        // From Off, the second entry, up to On.
        QTest::keyClick(h.child<QComboBox>("swapNibbles"), Qt::Key_Up);
        QCOMPARE(h.view->swapNibblesStored(), true);
        // From On, the first entry, down to Off. In all three pickers the new choice goes straight
        // into the stored setting.
        QTest::keyClick(h.child<QComboBox>("invertGrayscale"), Qt::Key_Down);
        QCOMPARE(h.view->invertGrayscaleStored(), false);
    }
};

// In a home of its own, as every test runs; QTEST_MAIN would start the application first.
int main(int argc, char** argv) {
    // The order of these lines matters: Qt reads the platform from the environment when the
    // application object is made, so a later call would have no effect.
    useLaptopScreen();
    // Kept in a variable so that it lasts until the tests are done; it is made before the
    // application, so that nothing looks into the user's real home first.
    const kestrelbay::fixtures::TestEnvironment environment;
    // Keeps the locks of serial lines in the test's own folder, away from those of other programs.
    kestrelbay::fixtures::keepSerialLocksIn(environment.root() / "lock");
    QApplication app(argc, argv);
    // Fonts get the same pixel size on every screen, which the exact sizes in layoutFacts need.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    MainWindowTest test;
    // Returns 0 when all tests passed, so the exit code tells the caller the outcome.
    return QTest::qExec(&test, argc, argv);
}
#include "MainWindowTest.moc"
