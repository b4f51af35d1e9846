/*
 * Binds three sliders and a check box to the view's tone settings, which remain the one place
 * where the tone is kept. A user's change reads the current settings, alters one field and writes
 * them back; refresh() carries the settings the other way, with the widgets' signals blocked so
 * that the two directions do not feed each other. The Control table holds what differs between the
 * sliders, and addControl() builds the same four cells from each entry. The constructor leaves the
 * value labels empty, so refresh() has to run before they show anything.
 */
#include "app/ToneControls.h"

#include "app/WindowStyle.h"
#include "app/WindowWidgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <cmath>

namespace kestrelbay {
namespace {

constexpr int captionSize = 12;
constexpr int valueSize = 11;
constexpr int captionWidth = 72;
constexpr int valueWidth = 34;
constexpr int cellsPerControl = 4; // caption, slider, value, reset
constexpr int cellGap = 16;

// Rounds to the nearest step, 1.5 becoming 150. Truncation would lose a step where the product
// falls just short: 0.29 * 100 comes out slightly under 29.
int gammaToSteps(double gamma) {
    return static_cast<int>(std::lround(gamma * ToneControls::gammaSteps));
}

// A negative number carries its minus; no plus is added here, since spoken() puts that in itself.
QString signedText(int value) {
    return QString::number(value);
}

} // namespace

// The value in words, as a screen reader says it: "brightness +10", "gamma 1.50".
QString ToneControls::spoken(const Control& control, int value) {
    // Only a range that reaches below zero gets a plus, so gamma has none, and neither does a
    // value of 0.
    const QString sign = control.minimum < 0 && value > 0 ? QStringLiteral("+") : QString();
    return withoutMnemonic(control.caption).toLower() + u' ' + sign + control.text(value);
}

ToneControls::ToneControls(ContentView& view, QWidget* parent)
    : QWidget(parent),
      view_(view), controls_{{
                       {QStringLiteral("&Brightness"), ToneLimits::minBrightness,
                        ToneLimits::maxBrightness,
                        [](const ToneSettings& t) { return t.brightness; },
                        [](ToneSettings& t, int v) { t.brightness = v; }, signedText},
                       {QStringLiteral("C&ontrast"), ToneLimits::minContrast,
                        ToneLimits::maxContrast, [](const ToneSettings& t) { return t.contrast; },
                        [](ToneSettings& t, int v) { t.contrast = v; }, signedText},
                       {QStringLiteral("Ga&mma"), gammaToSteps(ToneLimits::minGamma),
                        gammaToSteps(ToneLimits::maxGamma),
                        [](const ToneSettings& t) { return gammaToSteps(t.gamma); },
                        [](ToneSettings& t, int v) { t.gamma = double(v) / gammaSteps; },
                        [](int v) { return QString::number(double(v) / gammaSteps, 'f', 2); }},
                   }},
      autoLevels_(new QCheckBox(QStringLiteral("Auto &levels"))), toggle_(new FoldToggle) {
    setObjectName(QStringLiteral("toneControls"));
    toggle_->setObjectName(QStringLiteral("toneToggle"));
    toggle_->setText(QStringLiteral("&Tone controls"));
    toggle_->setFont(WindowStyle::systemFont(captionSize));
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setAutoRaise(true);
    // Not shown here: without a parent yet, showing would make it a window of its own.
    const bool open = !view_.toneSettings().isDefault();
    toggle_->setOpen(open);
    setHidden(!open);
    // isHidden() reports this widget's own state; isVisible() would also be false while the window
    // around it is not shown.
    connect(toggle_, &QToolButton::clicked, this, [this] {
        const bool opened = isHidden();
        toggle_->setOpen(opened);
        setVisible(opened);
    });
    // The grid must be installed before addControl() runs, because that fetches it through
    // layout().
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(10);
    // Columns 0 to 3 hold the first control and 5 to 8 the second; column 4 between them is the
    // gap.
    grid->setColumnMinimumWidth(cellsPerControl, cellGap);
    addControl(controls_[0], 0, 0);
    addControl(controls_[1], 0, cellsPerControl + 1);
    addControl(controls_[2], 1, 0);

    autoLevels_->setObjectName(QStringLiteral("toneAutoLevels"));
    autoLevels_->setFont(WindowStyle::systemFont(captionSize));
    autoLevels_->setToolTip(QStringLiteral(
        "Stretch the grays so the darkest and lightest 0.5 % become black and white"));
    connect(autoLevels_, &QCheckBox::toggled, this, [this](bool on) {
        // Starting from the current settings keeps the brightness, contrast and gamma as they are.
        ToneSettings tone = view_.toneSettings();
        tone.autoLevels = on;
        view_.setToneSettings(tone);
    });
    grid->addWidget(autoLevels_, 1, cellsPerControl + 1, 1, cellsPerControl);
}

// The connections made here keep a reference to `control`, so it has to be an element of
// controls_: a std::array never moves its elements, whereas a temporary or a growing container
// would leave the reference dangling.
void ToneControls::addControl(Control& control, int row, int column) {
    const QString name = withoutMnemonic(control.caption).toLower();
    auto* caption = WindowStyle::textLabel(control.caption, WindowStyle::systemFont(captionSize));
    caption->setFixedWidth(WindowStyle::scaled(captionWidth));

    control.slider = new QSlider(Qt::Horizontal);
    const QString plain = withoutMnemonic(control.caption);
    control.slider->setObjectName(QStringLiteral("tone") + plain);
    control.slider->setRange(control.minimum, control.maximum);
    control.slider->setAccessibleName(plain);
    caption->setBuddy(control.slider);

    control.value = WindowStyle::secondaryLabel({}, valueSize);
    control.value->setFixedWidth(WindowStyle::scaled(valueWidth));
    control.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Taken from a default-constructed ToneSettings, so the reset follows any change of the
    // defaults there.
    const int defaultValue = control.get(ToneSettings{});
    control.reset = new QToolButton;
    control.reset->setObjectName(QStringLiteral("reset") + plain);
    control.reset->setText(QString(QChar(0x21BA))); // anticlockwise open circle arrow
    control.reset->setAutoRaise(true);
    control.reset->setToolTip(
        QStringLiteral("Reset %1 to %2").arg(name, control.text(defaultValue)));
    control.reset->setAccessibleName(QStringLiteral("Reset ") + plain);

    // Connected after setRange(), which moves the slider's initial 0 into the range and may emit
    // valueChanged; connected earlier, merely building the control could overwrite the tone.
    connect(control.slider, &QSlider::valueChanged, this, [this, &control](int value) {
        ToneSettings tone = view_.toneSettings();
        control.set(tone, value);
        view_.setToneSettings(tone);
    });
    // Moves the slider rather than the tone; the slider's valueChanged then writes the setting as
    // if the user had dragged it.
    connect(control.reset, &QToolButton::clicked, this,
            [&control, defaultValue] { control.slider->setValue(defaultValue); });

    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(caption, row, column);
    grid->addWidget(control.slider, row, column + 1);
    grid->addWidget(control.value, row, column + 2);
    grid->addWidget(control.reset, row, column + 3);
}

void ToneControls::refresh() {
    const ToneSettings tone = view_.toneSettings();
    for (Control& control : controls_) {
        const int value = control.get(tone);
        {
            // Unblocked, the slider would write its rounded value back: a gamma of 1.234 shows as
            // step 123 and would become 1.23 just by being displayed.
            const QSignalBlocker quiet(control.slider);
            control.slider->setValue(value);
        }
        control.value->setText(control.text(value));
        setAccessibleDescriptionIfChanged(control.slider, spoken(control, value));
        // Compared in whole slider steps, so a difference too small to move the slider leaves the
        // reset disabled.
        control.reset->setEnabled(value != control.get(ToneSettings{}));
    }
    const QSignalBlocker quiet(autoLevels_);
    autoLevels_->setChecked(tone.autoLevels);
}

} // namespace kestrelbay
