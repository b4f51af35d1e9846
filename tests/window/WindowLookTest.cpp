// How the window reads and fits: text contrast on light and dark palettes, fonts that follow
// the desktop, the layout at larger scales, and what screen readers are told.
#include "LaptopScreen.h"
#include "TestEnvironment.h"
#include "WindowChecks.h"
#include "WindowHarness.h"
#include "app/FinalCropPreview.h"
#include "app/PictureInput.h"
#include "app/TemplateInfoSheet.h"
#include "app/WindowStyle.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <cmath>

using namespace kestrelbay;

Q_DECLARE_METATYPE(BackdropOrientation)

namespace {

struct Harness : WindowHarness {
    void start() { WindowHarness::start(nullptr); }

    void load(QSize size = {870, 500}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 90));
        const QString path = dir.filePath(QStringLiteral("photo.png"));
        QVERIFY(image.save(path));
        PictureInput::loadImage(*view, QUrl::fromLocalFile(path));
        QVERIFY(view->selectedImage());
    }
};

// The colours of KDE's Breeze Dark, a common dark desktop palette.
QPalette darkPalette() {
    const QColor window(0x31, 0x36, 0x3b), text(0xef, 0xf0, 0xf1);
    QPalette palette(text, window, window.lighter(150), window.darker(200), window.darker(130),
                     text, Qt::white, QColor(0x23, 0x26, 0x29), window);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x65, 0x68, 0x6a));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x65, 0x68, 0x6a));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x65, 0x68, 0x6a));
    return palette;
}

// Sets the application's palette, or its font, for as long as it lives.
struct AppPalette {
    QPalette before = QApplication::palette();
    explicit AppPalette(const QPalette& palette) { QApplication::setPalette(palette); }
    ~AppPalette() { QApplication::setPalette(before); }
};

struct AppFont {
    QFont before = QApplication::font();
    explicit AppFont(double points) {
        QFont font = before;
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    ~AppFont() { QApplication::setFont(before); }
};

QByteArray nameOf(const QWidget* widget) {
    return widget->objectName().isEmpty() ? QByteArray(widget->metaObject()->className())
                                          : widget->objectName().toUtf8();
}

// Every text label of `top` against what is drawn behind it: the window is drawn once with the
// labels' text made invisible, and each label's middle is read from that picture.
void verifyLabelsRead(QWidget& top) {
    settle();
    QList<QLabel*> labels;
    for (QLabel* label : top.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&top) && !label->text().isEmpty())
            labels.append(label);
    }
    QVERIFY(labels.size() >= 3);
    std::vector<QPalette> palettes;
    for (QLabel* label : labels) {
        palettes.push_back(label->palette());
        QPalette hidden = label->palette();
        hidden.setColor(QPalette::WindowText, Qt::transparent);
        label->setPalette(hidden);
    }
    const QImage behind = top.grab().toImage();
    for (std::size_t i = 0; i < palettes.size(); ++i) {
        QLabel* label = labels[qsizetype(i)];
        label->setPalette(palettes[i]);
        const QColor text = palettes[i].color(
            label->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        const QColor background = behind.pixelColor(label->mapTo(&top, label->rect().center()));
        const double ratio = WindowStyle::contrastRatio(text, background);
        QVERIFY2(text.alpha() == 255 && ratio >= WindowStyle::minimumContrast,
                 nameOf(label) + " \"" + label->text().toUtf8() + "\" " +
                     QByteArray::number(ratio, 'f', 2) + " " + text.name().toUtf8() + " on " +
                     background.name().toUtf8());
    }
}

// The strongest contrast between a button's background (beside its text) and any of its pixels.
double buttonContrast(QWidget& button) {
    const QImage shot = button.grab().toImage();
    const QColor background = shot.pixelColor(button.width() / 10, button.height() / 2);
    double best = 1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            best = std::max(best, WindowStyle::contrastRatio(background, shot.pixelColor(x, y)));
    }
    return best;
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    // The measure itself, on the pairs WCAG gives as examples.
    void contrastRatioMeasuresAsWcag() {
        QCOMPARE(WindowStyle::contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(WindowStyle::contrastRatio(Qt::white, Qt::white), 1.0);
        QVERIFY(std::abs(WindowStyle::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) <
                0.01);
        QVERIFY(std::abs(WindowStyle::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) <
                0.01);
    }

    void everyTextReads_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << QApplication::style()->standardPalette();
        QTest::newRow("dark") << darkPalette();
    }

    void everyTextReads() {
        QFETCH(QPalette, palette);
        const AppPalette keep(palette);
        Harness h;
        h.start();
        // The name hint shows, and with no picture "Generate Package" is disabled.
        h.view->setPackageName(QString());
        verifyLabelsRead(*h.window);
        auto* generate = h.child<QPushButton>("generateButton");
        QVERIFY(!generate->isEnabled());
        QVERIFY2(buttonContrast(*generate) >= WindowStyle::minimumContrast,
                 QByteArray::number(buttonContrast(*generate)));

        h.load();
        h.view->setPackageName(QStringLiteral("Harbour"));
        QTest::mouseClick(h.child<QWidget>("toneToggle"), Qt::LeftButton);
        verifyLabelsRead(*h.window);
        QVERIFY(generate->isEnabled());
        QVERIFY2(buttonContrast(*generate) >= WindowStyle::minimumContrast,
                 QByteArray::number(buttonContrast(*generate)));
        // A disabled control's text reads too ("Centre" while the crop is centred).
        auto* centre = h.child<QWidget>("previewCentre");
        QVERIFY(!centre->isEnabled());
        QVERIFY2(buttonContrast(*centre) >= WindowStyle::minimumContrast,
                 QByteArray::number(buttonContrast(*centre)));

        // The placeholder and the disabled controls' texts, from the window's palette.
        const QPalette shown = h.window->palette();
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            {QPalette::WindowText, QPalette::Window},
            {QPalette::Text, QPalette::Base},
            {QPalette::ButtonText, QPalette::Button},
        };
        for (const auto& [text, background] : pairs)
            QVERIFY(WindowStyle::contrastRatio(shown.color(QPalette::Disabled, text),
                                               shown.color(QPalette::Disabled, background)) >=
                    WindowStyle::minimumContrast);
        auto* name = h.child<QLineEdit>("packageName");
        QVERIFY(WindowStyle::contrastRatio(name->palette().color(QPalette::PlaceholderText),
                                           name->palette().color(QPalette::Base)) >=
                WindowStyle::minimumContrast);

        h.view->setTemplateReport(TemplateInfoReport{"Template info", {{"n", "Name", "Value"}}});
        h.view->setShowTemplateSheet(true);
        auto* sheet = h.window->findChild<TemplateInfoSheet*>();
        QVERIFY(sheet);
        verifyLabelsRead(*sheet);
    }

    // Sizes hold as given at the desktop's usual font and grow with a larger one; nothing is cut.
    void fontsFollowTheDesktop_data() {
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        QTest::newRow("9 pt") << 9.0 << 1.0;
        QTest::newRow("10 pt") << 10.0 << 1.0;
        QTest::newRow("15 pt") << 15.0 << 1.5;
        QTest::newRow("20 pt") << 20.0 << 2.0;
    }

    void fontsFollowTheDesktop() {
        QFETCH(double, points);
        QFETCH(double, scale);
        const AppFont font(points);
        Harness h;
        h.start();
        h.load();
        const std::pair<const char*, int> sizes[] = {
            {"generateButton", 14}, {"statusText", 12},  {"imageIndicator", 11},
            {"previewHeading", 11}, {"nameCounter", 10}, {"devButton", 12},
        };
        for (const auto& [object, size] : sizes)
            QCOMPARE(h.child<QWidget>(object)->font().pixelSize(), int(std::lround(size * scale)));
        if (scale == 1.0)
            QCOMPARE(h.window->size(), MainWindow::defaultSize);
        verifyEveryControlUsable(*h.window);
    }

    // Run on the 1366 x 768 screen at scale factors 1, 1.5 and 2 (see CMakeLists.txt).
    void layoutFitsTheScale() {
        Harness h;
        h.start();
        h.load();
        settle();
        MainWindow& window = *h.window;
        const QSize room = window.screen()->availableGeometry().size();
        QVERIFY(window.width() <= room.width() && window.height() <= room.height());
        auto* scroller = h.child<QScrollArea>("scroller");
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        auto* left = h.child<QWidget>("leftColumn");
        auto* right = h.child<QWidget>("rightColumn");
        auto* box = h.child<QWidget>("previewBox");
        const QRect view(QPoint(), scroller->viewport()->size());
        auto inView = [&](const QWidget* widget) {
            return scroller->viewport()->rect().contains(
                QRect(widget->mapTo(scroller->viewport(), QPoint()), widget->size()));
        };
        const bool sideBySide = right->x() > left->x();
        // Where the screen holds both columns (at 1 and 1.5) they stand side by side, and the
        // preview gives way so that "Generate Package" shows without scrolling.
        QCOMPARE(sideBySide, room.width() >= MainWindow::defaultSize.width() + 20);
        if (sideBySide) {
            QVERIFY(inView(h.child<QWidget>("generateButton")));
        } else { // one cleanly above the other, the preview no taller than the view
            QVERIFY(right->y() >= left->y() + left->height());
            QCOMPARE(right->x(), left->x());
            QVERIFY(box->height() <= view.height());
        }
        QVERIFY(box->height() >= FinalCropPreview::smallestHeight);
        verifyEveryControlUsable(window);

        // Taller, the preview grows to what the view holds, and no further.
        window.resize(window.width(), room.height());
        settle();
        QVERIFY(box->height() <= scroller->viewport()->height());
        if (sideBySide)
            QVERIFY(inView(h.child<QWidget>("generateButton")));

        // Two windows fit side by side on the screen, each with a frame of a few pixels.
        if (room.width() >= 1366)
            QVERIFY2(window.minimumWidth() <= room.width() / 2 - 16,
                     QByteArray::number(window.minimumWidth()));
        window.resize(1, 1);
        settle();
        QCOMPARE(window.size(), window.minimumSize());
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        verifyEveryControlUsable(window);
    }

    // In the Newton view the box has the orientation's shape, outlined around the picture.
    void newtonViewBoxTakesTheOrientationsShape_data() {
        QTest::addColumn<BackdropOrientation>("orientation");
        QTest::newRow("vertical") << BackdropOrientation::vertical;
        QTest::newRow("horizontal") << BackdropOrientation::horizontal;
    }

    void newtonViewBoxTakesTheOrientationsShape() {
        QFETCH(BackdropOrientation, orientation);
        Harness h;
        h.start();
        h.load();
        h.view->setOrientation(orientation);
        auto* box = h.child<QWidget>("previewBox");
        settle();
        QCOMPARE(box->height(), FinalCropPreview::boxHeight); // the colour view's box
        h.view->setPreviewMode(PreviewMode::newton);
        settle();
        const BitmapSize target = targetBitmapSize(orientation);
        QVERIFY(std::abs(box->height() - box->width() * target.height / target.width) <= 1);
        const QImage shot = box->grab().toImage();
        const QColor green(52, 199, 89);
        QCOMPARE(shot.pixelColor(0, box->height() / 2), green);
        QCOMPARE(shot.pixelColor(box->width() / 2, box->height() - 1), green);
    }

    // The colour view keeps a picture's transparent parts transparent; the Newton view shows
    // them black, as the package holds them, and says so.
    void transparentPartsShowAsThePackageHoldsThem() {
        Harness h;
        h.start();
        QImage image(640, 730, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        const QString path = h.dir.filePath(QStringLiteral("clear.png"));
        QVERIFY(image.save(path));
        PictureInput::loadImage(*h.view, QUrl::fromLocalFile(path));
        auto* preview = h.child<FinalCropPreview>("");
        QCOMPARE(preview->preview()->pixelColor(10, 10).alpha(), 0);
        h.view->setPreviewMode(PreviewMode::newton);
        QCOMPARE(QColor(preview->preview()->pixel(10, 10)), QColor(Qt::black));
        const QString said = h.child<QWidget>("previewModeNewton")->toolTip() +
                             h.child<QWidget>("previewModeColour")->toolTip();
        QVERIFY2(said.contains(QStringLiteral("transparent")) &&
                     said.contains(QStringLiteral("black")),
                 qPrintable(said));
    }

    void screenReadersHearTheWindow() {
        Harness h;
        h.start();
        h.load();
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(h.window.get());
        QCOMPARE(frame->role(), QAccessible::Window); // a frame over the accessibility bus
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Kestrelbay"));

        // The preview says what it shows and which keys place the crop.
        auto said = [&](const char* object) {
            return QAccessible::queryAccessibleInterface(h.child<QWidget>(object))
                ->text(QAccessible::Description);
        };
        QVERIFY(said("previewBox").contains(QStringLiteral("in colour")));
        QVERIFY(said("previewBox").contains(QStringLiteral("Arrow keys move the crop")));
        h.view->setPreviewMode(PreviewMode::newton);
        QVERIFY(said("previewBox").contains(QStringLiteral("16 grays")));

        // The fold toggles are expandable, and say whether they are expanded.
        auto state = [&](const char* object) {
            return QAccessible::queryAccessibleInterface(h.child<QWidget>(object))->state();
        };
        QVERIFY(state("advancedToggle").expandable && state("advancedToggle").expanded);
        QVERIFY(state("toneToggle").expandable && state("toneToggle").collapsed);
        QTest::mouseClick(h.child<QWidget>("advancedToggle"), Qt::LeftButton);
        QTest::mouseClick(h.child<QWidget>("toneToggle"), Qt::LeftButton);
        QVERIFY(state("advancedToggle").collapsed && !state("advancedToggle").expanded);
        QVERIFY(state("toneToggle").expanded && !state("toneToggle").collapsed);
        QCOMPARE(QAccessible::queryAccessibleInterface(h.child<QWidget>("toneToggle"))
                     ->text(QAccessible::Name),
                 QStringLiteral("Tone controls"));

        // The tone sliders tell their values in words.
        h.view->setToneSettings({.brightness = 10, .contrast = -5, .gamma = 1.5});
        QCOMPARE(said("toneBrightness"), QStringLiteral("brightness +10"));
        QCOMPARE(said("toneContrast"), QStringLiteral("contrast -5"));
        QCOMPARE(said("toneGamma"), QStringLiteral("gamma 1.50"));
    }

    // Every control of the window and of the sheet is reached with Alt and a letter of its own.
    void everyControlHasAMnemonic() {
        Harness h;
        h.start();
        h.load();
        QTest::mouseClick(h.child<QWidget>("toneToggle"), Qt::LeftButton);
        // The controls by their keys; a control without one, or a key used twice, under '?'.
        auto mnemonics = [](QWidget& top) {
            QMultiMap<QChar, QString> keys;
            for (QWidget* widget : top.findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(&top))
                    continue;
                QString text;
                if (auto* button = qobject_cast<QAbstractButton*>(widget))
                    text = button->text();
                else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
                    text = label->text();
                else
                    continue;
                if (text.isEmpty() || text.size() == 1) // the reset buttons' arrow
                    continue;
                const qsizetype at = text.indexOf(u'&');
                const QString name = widget->objectName() + ' ' + text;
                const QChar key = at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : u'?';
                keys.insert(keys.contains(key) ? u'?' : key, name);
            }
            return keys;
        };
        const auto window = mnemonics(*h.window);
        QCOMPARE(window.values(u'?').join(", "), QString());
        QCOMPARE(window.size(), 19);
        h.view->setTemplateReport(TemplateInfoReport{"Template info", {{"n", "Name", "Value"}}});
        h.view->setShowTemplateSheet(true);
        auto* sheet = h.window->findChild<TemplateInfoSheet*>();
        QVERIFY(sheet);
        QCOMPARE(mnemonics(*sheet).keys(), QList<QChar>{u'c'});
        // The info sheet scrolls only when its rows need it.
        QVERIFY(!sheet->findChild<QScrollArea*>("items")->verticalScrollBar()->isVisible());
    }

    void nameWithoutTitleDisablesGenerate_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("   ") << false;
        QTest::newRow("text past the twelfth character")
            << QString(12, u' ') + QStringLiteral("Pic") << false;
        QTest::newRow("a name") << QStringLiteral(" Pic") << true;
    }

    void nameWithoutTitleDisablesGenerate() {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        Harness h;
        h.start();
        h.load();
        QTest::keyClick(h.child<QLineEdit>("packageName"), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(h.child<QLineEdit>("packageName"), Qt::Key_Delete);
        QTest::keyClicks(h.child<QLineEdit>("packageName"), name);
        QCOMPARE(h.view->packageName(), name.left(12));
        auto* generate = h.child<QPushButton>("generateButton");
        QCOMPARE(generate->isEnabled(), usable);
        auto* hint = h.child<ElidedLabel>("nameHint");
        QCOMPARE(hint->isVisible(), !usable);
        // On one line beside the field.
        auto* field = h.child<QLineEdit>("packageName");
        QVERIFY(hint->mapTo(h.window.get(), QPoint()).x() >
                field->mapTo(h.window.get(), QPoint(field->width(), 0)).x());
        QCOMPARE(hint->height(), hint->fontMetrics().height());
        QCOMPARE(hint->displayedText(), hint->text());
        const QString description =
            QAccessible::queryAccessibleInterface(field)->text(QAccessible::Description);
        QCOMPARE(description.contains(hint->text()), !usable);

        // Nor does the key start it.
        if (!usable) {
            const QString status = h.view->statusText();
            QTest::keyClick(h.window.get(), Qt::Key_G, Qt::ControlModifier);
            QCOMPARE(h.view->statusText(), status);
        }
    }
};

int main(int argc, char** argv) {
    useLaptopScreen();
    const kestrelbay::fixtures::TestEnvironment environment;
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    WindowLookTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "WindowLookTest.moc"
