// The preview's Newton view, the tone controls and the crop gestures, in the whole window.
#include "app/PreviewPane.h"

#include "../bitmap/PackBitsReader.h"
#include "LaptopScreen.h"
#include "SyntheticTemplate.h"
#include "TestEnvironment.h"
#include "WindowHarness.h"
#include "app/ContentView.h"
#include "app/FinalCropPreview.h"
#include "app/MainWindow.h"
#include "app/PictureInput.h"
#include "app/SettingsStore.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"
#include "generation/TemplateSources.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace kestrelbay;

// Drives the real window through clicks, keys and setters and checks what the preview shows, what
// the settings store holds and what a generated package contains. Tests build a Harness, call
// start() and then load(), and reach widgets by type and object name; the stored-settings test
// writes its values before start(), because the view is built there. Newton-view pixels are
// checked against levels decoded independently from the saved package. The metatype declarations
// let these value types travel through Qt Test's data table.
Q_DECLARE_METATYPE(BackdropOrientation)
Q_DECLARE_METATYPE(ToneSettings)
Q_DECLARE_METATYPE(CropPlacement)

namespace {

// Answers the save question without a dialog, so that a click on the generate button can run to
// its end inside a test.
class FolderSaveChooser final : public PackageGeneration::SaveDestinationChooser {
public:
    QString folder;
    // The last path handed out, empty until a package is saved; tests read the written file back
    // from here.
    QString chosen;
    QString chooseSaveDestination(const QString& proposedFileName) override {
        chosen = folder + '/' + proposedFileName;
        return chosen;
    }
};

// The window saving into its temporary folder.
struct Harness : WindowHarness {
    // Kept here as well as passed to the view, so that the chosen path can still be read after
    // generating.
    std::shared_ptr<FolderSaveChooser> save = std::make_shared<FolderSaveChooser>();

    // The base class has already created its temporary folder when this body runs.
    Harness() { save->folder = dir.path(); }

    void start() { WindowHarness::start(save); }

    // A colourful picture whose neighbouring pixels differ, so every option shows.
    void load(QSize size) {
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (y * 5) % 256));
        // The counter gives each picture its own file, so a second load() in one test does not
        // overwrite the file of the first.
        const QString path = dir.filePath(QStringLiteral("picture%1.png").arg(++loaded));
        // A failing check returns from load() only: the failure is recorded, but the calling test
        // carries on.
        QVERIFY(image.save(path));
        PictureInput::loadImage(*view, QUrl::fromLocalFile(path));
        QVERIFY(view->selectedImage().has_value());
    }

    // Without a preview this gives a null image of size 0x0, so a size comparison fails instead of
    // an empty value being dereferenced.
    QImage shownPreview() const {
        const auto preview = child<FinalCropPreview>("")->preview();
        return preview ? *preview : QImage();
    }

    int loaded = 0;
};

// The levels of the package's bitmap rows, read back from the slots of its template, as the
// Newton shows them: the even column from the high nibble, level k as gray 255 - 17k.
QImage packageAsShown(const ByteBuffer& package, const ByteBuffer& templatePackage,
                      BitmapSize size) {
    using namespace NewtonBackdropBitmapPatcher;
    // Slot positions come from the template but are applied to the generated package below, so
    // this works only while generation leaves each row's offset and length unchanged.
    const auto stream = locateBitmapStream(templatePackage, size.rowCount());
    if (!stream)
        return {};
    const std::vector<RowLayout> rows =
        parseRowLayouts(templatePackage, stream->start, size.rowCount());
    QImage shown(size.width, size.height, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height; ++y) {
        const RowLayout slot = rows[std::size_t(y)];
        const auto row = PackBitsReader::unpackBits(std::span(package).subspan(
            std::size_t(slot.payloadOffset), std::size_t(slot.payloadLen)));
        // A row that cannot be unpacked or is too short yields a null image, which the caller's
        // size comparison reports.
        if (!row || row->size() < std::size_t(size.rowBytes()))
            return {};
        for (int x = 0; x < size.width; ++x) {
            // Two pixels share a byte: x = 4 takes the high nibble of byte 2 and x = 5 its low
            // nibble. Level 0 then becomes white (255) and level 15 black (255 - 255 = 0).
            const int level = ((*row)[std::size_t(x / 2)] >> (x % 2 == 0 ? 4 : 0)) & 0x0F;
            shown.scanLine(y)[x] = uchar(255 - 17 * level);
        }
    }
    return shown;
}

} // namespace

class PreviewPaneTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once per row of the data function below. The preview is taken before generating, then
    // compared with the levels read from the saved file.
    void newtonViewShowsExactlyWhatThePackageHolds() {
        QFETCH(BackdropOrientation, orientation);
        QFETCH(bool, swapNibbles);
        QFETCH(ToneSettings, tone);
        QFETCH(CropPlacement, placement);
        QFETCH(QSize, pictureSize);
        Harness h;
        h.start();
        h.load(pictureSize);
        // The orientation must be chosen before the placement is set, since changing it puts the
        // crop back to its default.
        if (orientation != h.view->orientation())
            QTest::mouseClick(h.child<QRadioButton>(rawValue(orientation).data()), Qt::LeftButton);
        // packageAsShown() reads nibbles in one fixed order and does not undo the swap, so a
        // swapped package has the columns of each pair exchanged, and the view must show them
        // exchanged too.
        h.view->setSwapNibbles(swapNibbles ? OnOff::on : OnOff::off);
        h.view->setToneSettings(tone);
        h.view->setCropPlacement(placement);
        QTest::mouseClick(h.child<QToolButton>("previewModeNewton"), Qt::LeftButton);
        QCOMPARE(h.view->previewMode(), PreviewMode::newton);

        const BitmapSize size = targetBitmapSize(orientation);
        const QImage shown = h.shownPreview();
        QCOMPARE(shown.size(), QSize(size.width, size.height));

        QTest::mouseClick(h.child<QPushButton>("generateButton"), Qt::LeftButton);
        // There is no waiting after the click, so the test relies on generation being finished
        // when the click returns.
        QVERIFY2(h.view->statusLevel() == StatusLevel::ok, qPrintable(h.view->statusText()));
        const QImage written =
            packageAsShown(fixtures::readFile(h.save->chosen),
                           fixtures::readFile(h.templateFiles[std::size_t(orientation)]), size);
        QCOMPARE(written.size(), shown.size());
        // QImage equality also requires equal formats, hence the conversion; a pixel with three
        // equal channels keeps its value.
        QCOMPARE(shown.convertToFormat(QImage::Format_Grayscale8), written);
    }
    // Qt Test finds this by its _data suffix and calls it to fill the table, not as a test.
    void newtonViewShowsExactlyWhatThePackageHolds_data() {
        QTest::addColumn<BackdropOrientation>("orientation");
        QTest::addColumn<bool>("swapNibbles");
        QTest::addColumn<ToneSettings>("tone");
        QTest::addColumn<CropPlacement>("placement");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("defaults") << BackdropOrientation::vertical << false << ToneSettings{}
                                  << CropPlacement{} << QSize(1000, 700);
        // Tone values are brightness, contrast, gamma and auto levels; placement values are
        // horizontal focus, vertical focus and zoom.
        QTest::newRow("toned, zoomed, swapped")
            << BackdropOrientation::horizontal << true << ToneSettings{20, -30, 1.6, true}
            << CropPlacement{0.2, 0.9, 2.5} << QSize(1000, 700);
        // A 1000 x 700 picture filling 320 x 365 is drawn about 521 wide, leaving 201 pixels to
        // spare. Focus 1 uses them all and shows the right edge; at zoom 1 no height is spare, so
        // the vertical 0 has no effect.
        QTest::newRow("auto levels at a corner")
            << BackdropOrientation::vertical << false << ToneSettings{0, 0, 1.0, true}
            << CropPlacement{1, 0, 1} << QSize(1000, 700);
        // Loaded halved; at zoom 3 drawn from the file decoded whole.
        QTest::newRow("zoomed past the reduced decode")
            << BackdropOrientation::vertical << false << ToneSettings{}
            << CropPlacement{0.3, 0.6, 3} << QSize(2000, 1500);
    }

    void newtonViewIsDrawnAtWholeFactorsWhenThereIsRoom() {
        Harness h;
        h.start();
        // Exactly twice 435 x 250, so the horizontal crop holds the whole picture.
        h.load({870, 500});
        h.view->setPreviewMode(PreviewMode::newton);
        QTest::mouseClick(h.child<QRadioButton>("horizontal"), Qt::LeftButton);
        auto* preview = h.child<FinalCropPreview>("");
        auto* caption = h.child<QLabel>("previewCaption");
        auto* box = h.child<QWidget>("previewBox");
        // The default box is narrower than 435 pixels: the view is reduced to fit.
        QVERIFY(preview->displayScale() < 1.0);
        QCOMPARE(caption->text(), QStringLiteral("435x250"));
        QVERIFY(box->toolTip().startsWith(QStringLiteral("Newton view reduced to ")));

        // In a box with room for twice the size it is enlarged by exactly 2, without smoothing.
        box->setFixedSize(2 * 435 + 40, 2 * 250 + 20);
        // The new size reaches the preview through the event loop, so the check is retried until
        // the scale arrives.
        QTRY_COMPARE(preview->displayScale(), 2.0);
        QCOMPARE(box->toolTip(), QStringLiteral("Newton view at 2:1"));
        const QImage grab = box->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        const QImage view = h.shownPreview().convertToFormat(QImage::Format_Grayscale8);
        // The box is 910 x 520 and the doubled view 870 x 500, so centring leaves 20 pixels on the
        // left and 10 above.
        const QPoint origin(20, 10);
        // Samples two opposite pixels of each 2 x 2 block, since smoothing would mix neighbours
        // into them. View pixel (7, 9) is expected at (34, 28) and (35, 29) of the grab, which
        // holds while the device pixel ratio is 1.
        for (int y = 0; y < 250; y += 9)
            for (int x = 0; x < 435; x += 7)
                for (const QPoint& corner : {QPoint(0, 0), QPoint(1, 1)})
                    QCOMPARE(qGray(grab.pixel(origin + 2 * QPoint(x, y) + corner)),
                             qGray(view.pixel(x, y)));
    }

    void dragWheelKeysAndCentrePlaceTheCrop() {
        Harness h;
        h.start();
        // 1000 x 500 on 320 x 365: scale 0.73, drawn 730 wide at x = -205 of -410.
        h.load({1000, 500});
        auto* preview = h.child<FinalCropPreview>("");
        auto* box = h.child<QWidget>("previewBox");
        auto* slider = h.child<QSlider>("previewZoom");
        // Box pixels per preview pixel; a drag is measured in the former and the crop offset in
        // the latter.
        const double scale = preview->displayScale();
        QVERIFY(scale > 0.0);

        const QPoint from = box->rect().center();
        QTest::mousePress(box, Qt::LeftButton, {}, from);
        QTest::mouseMove(box, from + QPoint(41, 30));
        QTest::mouseRelease(box, Qt::LeftButton, {}, from + QPoint(41, 30));
        // Right by 41 box pixels moves the picture towards its left edge; there is no height
        // to spare, so the vertical part changes nothing.
        const double expectedX = (-205.0 + 41.0 / scale) / -410.0;
        QVERIFY(std::abs(h.view->cropPlacement().focusX - expectedX) < 1e-9);
        QCOMPARE(h.view->cropPlacement().focusY, 0.5);

        // An angle delta of 120 is one notch of an ordinary wheel. sendEvent() delivers at once
        // and takes no ownership, so the event may live on the stack.
        QWheelEvent notch(QPointF(from), box->mapToGlobal(QPointF(from)), {}, {0, 120},
                          Qt::NoButton, {}, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &notch);
        QCOMPARE(h.view->cropPlacement().zoom, 1.25);
        // The slider counts hundredths of the zoom.
        QCOMPARE(slider->value(), 125);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Plus);
        QCOMPARE(h.view->cropPlacement().zoom, 1.56); // 1.5625 on the slider's grid
        QTest::keyClick(box, Qt::Key_Minus);
        // 1.56 / 1.25 is 1.248, which the slider's grid rounds back to 1.25.
        QCOMPARE(h.view->cropPlacement().zoom, 1.25);
        QTest::keyClick(box, Qt::Key_Left);
        // Left raises the focus, moving the crop towards the picture's right edge when focus is
        // read as above.
        QVERIFY(h.view->cropPlacement().focusX > expectedX);

        slider->setValue(800);
        QCOMPARE(h.view->cropPlacement().zoom, 8.0);
        // A disabled button would ignore the click that follows.
        QVERIFY(h.child<QToolButton>("previewCentre")->isEnabled());
        QTest::mouseClick(h.child<QToolButton>("previewCentre"), Qt::LeftButton);
        QCOMPARE(h.view->cropPlacement(), CropPlacement{});
        QCOMPARE(slider->value(), 100);

        // Moves away from the defaults first, so that the reset by double click can be seen.
        h.view->setCropPlacement({0, 0, 3});
        QTest::mouseDClick(box, Qt::LeftButton, {}, from);
        QCOMPARE(h.view->cropPlacement(), CropPlacement{});
    }

    void zoomPastTwoDrawsFromTheFileDecodedForIt() {
        Harness h;
        h.start();
        h.load({2000, 1500});
        // Asks the view afresh on each call, because a change of zoom can change the decoded
        // picture.
        const auto decoded = [&] { return h.view->selectedImage()->decoded().size(); };
        QCOMPARE(decoded(), QSize(1000, 750));
        // The halved picture is 750 high, so filling 365 at zoom 2 draws it at 365 / 750 * 2 =
        // 0.97, still a reduction. At zoom 3 the factor would be 1.46, an enlargement, so the full
        // 1500 rows are needed.
        h.view->setCropPlacement({0.5, 0.5, 2});
        QCOMPARE(decoded(), QSize(1000, 750));
        h.view->setCropPlacement({0.5, 0.5, 3});
        QCOMPARE(decoded(), QSize(2000, 1500));
        QCOMPARE(h.view->selectedImage()->fullPixelSize(), QSize(2000, 1500));
        QCOMPARE(h.shownPreview().size(), QSize(320, 365));
        // Going back to zoom 1 also goes back to the smaller decode.
        h.view->setCropPlacement({});
        QCOMPARE(decoded(), QSize(1000, 750));
    }

    void placementBelongsToThePicture() {
        Harness h;
        h.start();
        h.load({1000, 500});
        const CropPlacement placed{0.1, 0.3, 2};
        h.view->setCropPlacement(placed);
        const QImage moved = h.shownPreview();
        h.view->setStatus(StatusLevel::ok, QStringLiteral("redraw"));
        QCOMPARE(h.view->cropPlacement(), placed);
        // Equal cache keys mean the very same image data, so the status change did not cause the
        // preview to be drawn again.
        QCOMPARE(h.shownPreview().cacheKey(), moved.cacheKey());

        QTest::mouseClick(h.child<QRadioButton>("horizontal"), Qt::LeftButton);
        QCOMPARE(h.view->cropPlacement(), CropPlacement{});
        // Placed again so that the next reset can only come from loading; the new picture has the
        // same size, which shows that a matching size does not keep the placement.
        h.view->setCropPlacement(placed);
        h.load({1000, 500});
        QCOMPARE(h.view->cropPlacement(), CropPlacement{});
        // The first letters are left off so that both "focus" and "Focus", "zoom" and "Zoom" are
        // caught in a key.
        for (const QString& key : h.settings->values().keys())
            QVERIFY2(!key.contains(QStringLiteral("ocus")) && !key.contains(QStringLiteral("oom")),
                     qPrintable(key));
    }

    void toneControlsAndTheViewAreRememberedUnderTheirOwnKeys() {
        using Keys = ContentView::Keys;
        Harness h;
        h.start();
        h.load({640, 480});
        // The whole map is compared later, so a changed older key or an unexpected new one fails
        // the test too.
        const QVariantMap sixBefore = h.settings->values();
        // Folded away at the defaults.
        auto* toggle = h.child<QToolButton>("toneToggle");
        QVERIFY(!h.child<QWidget>("toneControls")->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(h.child<QWidget>("toneControls")->isVisible());

        h.child<QSlider>("toneBrightness")->setValue(-40);
        h.child<QSlider>("toneContrast")->setValue(25);
        h.child<QSlider>("toneGamma")->setValue(180);
        auto* autoLevels = h.child<QCheckBox>("toneAutoLevels");
        // Clicks near the left edge, on the indicator: a check box stretched by its layout does
        // not react across its full width.
        QTest::mouseClick(autoLevels, Qt::LeftButton, {}, QPoint(6, autoLevels->height() / 2));
        QTest::mouseClick(h.child<QToolButton>("previewModeNewton"), Qt::LeftButton);
        QCOMPARE(h.view->toneSettings(), (ToneSettings{-40, 25, 1.8, true}));

        QVariantMap expected = sixBefore;
        // Numbers are stored as text, gamma as 1.8 and not as the slider's 180, while the auto
        // levels flag stays a bool.
        expected.insert(Keys::toneBrightness, QStringLiteral("-40"));
        expected.insert(Keys::toneContrast, QStringLiteral("25"));
        expected.insert(Keys::toneGamma, QStringLiteral("1.8"));
        expected.insert(Keys::toneAutoLevels, true);
        expected.insert(Keys::previewModeRaw, QStringLiteral("newton"));
        QCOMPARE(h.settings->values(), expected);

        // A new window over the same settings shows them again, open since they are changed.
        h.start();
        // start() destroyed the earlier window with its widgets, so the pointers taken above are
        // dangling and each control is looked up again.
        QVERIFY(h.child<QWidget>("toneControls")->isVisible());
        QCOMPARE(h.child<QSlider>("toneGamma")->value(), 180);
        // A screen reader reads the slider's steps as its value; the value is told in words.
        QCOMPARE(QAccessible::queryAccessibleInterface(h.child<QSlider>("toneGamma"))
                     ->text(QAccessible::Description),
                 QStringLiteral("gamma 1.80"));
        QVERIFY(h.child<QCheckBox>("toneAutoLevels")->isChecked());
        QVERIFY(h.child<QToolButton>("previewModeNewton")->isChecked());

        QTest::mouseClick(h.child<QToolButton>("resetBrightness"), Qt::LeftButton);
        QTest::mouseClick(h.child<QToolButton>("resetGamma"), Qt::LeftButton);
        // Only the two values whose buttons were clicked go back; contrast and auto levels stay. A
        // reset button is enabled only while its value differs from the default, as the next
        // checks show.
        QCOMPARE(h.view->toneSettings(), (ToneSettings{0, 25, 1.0, true}));
        QVERIFY(!h.child<QToolButton>("resetBrightness")->isEnabled());
        QVERIFY(h.child<QToolButton>("resetContrast")->isEnabled());
    }

    // A style sheet with larger text, applied when the window is first shown: the controls
    // beside the size caption still fit the box, and neither covers the caption.
    void captionRowFitsLargerText() {
        qApp->setStyleSheet(QStringLiteral("QWidget { font-size: 16px; }"));
        // Declared before the harness so that it runs after the window is gone, and also when a
        // failed check returns early; otherwise the larger font would leak into later tests.
        auto plainStyle = qScopeGuard([] { qApp->setStyleSheet({}); });
        Harness h;
        h.start();
        h.load({640, 480});
        QApplication::processEvents();
        const QWidget* pane = h.window->findChild<PreviewPane*>();
        const auto* caption = h.child<QLabel>("previewCaption");
        // Gives rectangles in the pane's coordinates, so widgets nested at different depths can be
        // compared.
        auto shown = [&](const QWidget* widget) {
            return QRect(widget->mapTo(pane, QPoint()), widget->size());
        };
        const QRect text = shown(caption);
        QVERIFY(text.width() >= caption->sizeHint().width());
        // right() is the last column inside the rectangle, so a strict comparison allows touching
        // but no overlap.
        QVERIFY(shown(h.child<QToolButton>("previewModeNewton")).right() < text.left());
        QVERIFY(shown(h.child<QSlider>("previewZoom")).left() > text.right());
        QVERIFY(pane->rect().contains(shown(h.child<QToolButton>("previewCentre"))));
    }

    void storedToneTextsOutsideTheirRangesReadAsDefaults() {
        using Keys = ContentView::Keys;
        Harness h;
        // Written before start(), as the view is created there. 101 is not clamped to a limit but
        // dropped for the default, as are a text that is no number and a mode name in the wrong
        // case.
        h.settings->writeText(Keys::toneBrightness, QStringLiteral("101"));
        h.settings->writeText(Keys::toneContrast, QStringLiteral("ten"));
        h.settings->writeText(Keys::toneGamma, QStringLiteral("0.1"));
        h.settings->writeText(Keys::previewModeRaw, QStringLiteral("Newton"));
        h.start();
        QCOMPARE(h.view->toneSettings(), ToneSettings{});
        QCOMPARE(h.view->previewMode(), PreviewMode::colour);
        QCOMPARE(h.child<QSlider>("toneGamma")->value(), 100);
        // Falling back to the default does not write it to the store: the rejected text stays.
        QCOMPARE(h.settings->values().value(Keys::toneBrightness), QVariant("101"));
    }
};

// In a home of its own, as every test runs; QTEST_MAIN would start the application first.
int main(int argc, char** argv) {
    // The screen and environment are prepared first because QApplication chooses its platform and
    // reads the environment while it is constructed. Locals are destroyed in reverse order, so the
    // environment also outlives the application.
    useLaptopScreen();
    const kestrelbay::fixtures::TestEnvironment environment;
    QApplication app(argc, argv);
    PreviewPaneTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "PreviewPaneTest.moc"
