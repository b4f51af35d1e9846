/*
 * Computes the sizes and colours the widgets are drawn with. Sizes pass through scaled(), which
 * follows the desktop font. Colours rest on contrastRatio(): faded() and prominentColors() move a
 * colour in small steps until the ratio is reached, and the palette functions apply them to the
 * roles and the panel tints in use. Nothing is cached, so each call reflects the font or palette
 * of that moment.
 */
#include "app/WindowStyle.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

namespace kestrelbay::WindowStyle {
namespace {

// sRGB channel to linear light.
double linear(double channel) {
    // The sRGB curve is a straight line near black and a power above it; a channel of 0.5 gives
    // about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

// A little above the minimum, so that rounding in drawing never takes a text below it.
constexpr double targetContrast = minimumContrast + 0.1;

bool readsOn(const QColor& text, const QColor& background) {
    // An invalid colour means there is no such background, which is how faded() treats a left-out
    // `alsoOn`.
    return !background.isValid() || contrastRatio(text, background) >= targetContrast;
}

constexpr double fadeStep = 0.01;

} // namespace

double textScale() {
    // QFontInfo gives a point size even for a font set in pixels, where QFont itself would answer
    // -1. A 12 point font scales by 1.2, while 9 points stay at 1.
    const double points = QFontInfo(QGuiApplication::font()).pointSizeF();
    return std::max(1.0, points / usualDesktopPointSize);
}

int scaled(int size) {
    return static_cast<int>(std::lround(size * textScale()));
}

QFont systemFont(int size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(scaled(size));
    font.setWeight(weight);
    return font;
}

QFont semibold(int size) {
    return systemFont(size, QFont::DemiBold);
}

// Mixes the stored sRGB channels, not linear light. Alpha is not carried over: the result is
// opaque.
QColor mixed(const QColor& top, const QColor& bottom, double strength) {
    auto channel = [strength](double a, double b) { return a * strength + b * (1.0 - strength); };
    return QColor::fromRgbF(static_cast<float>(channel(top.redF(), bottom.redF())),
                            static_cast<float>(channel(top.greenF(), bottom.greenF())),
                            static_cast<float>(channel(top.blueF(), bottom.blueF())));
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = luminance(a);
    const double second = luminance(b);
    // Taking the lighter one as the numerator makes the order of arguments irrelevant; black and
    // white give 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor faded(const QColor& text, const QColor& background, double strength, const QColor& alsoOn) {
    // Raises the text's share until the mixture reads on both backgrounds. Black on white from 0.5
    // starts at a ratio of about 3.98 and first passes 4.6 at about 0.55. If no mixture passes,
    // the text comes back unfaded, with whatever contrast it has.
    for (double s = strength; s < 1.0; s += fadeStep) {
        const QColor color = mixed(text, background, s);
        if (readsOn(color, background) && readsOn(color, alsoOn))
            return color;
    }
    return text;
}

QColor panelColor(const QPalette& palette, double tint) {
    return mixed(palette.color(QPalette::WindowText), palette.color(QPalette::Window), tint);
}

QColor secondaryColor(const QPalette& palette) {
    // The strongest tint lies nearest the text colour and so is the hardest panel to read on; the
    // weaker ones fall between it and the window.
    const double strongestTint = std::max(groupPanelTint, statusPanelTint);
    return faded(palette.color(QPalette::WindowText), palette.color(QPalette::Window),
                 secondaryStrength, panelColor(palette, strongestTint));
}

QPalette readablePalette(QPalette palette) {
    // Each text on its background and on the other colour it is drawn over: the window's
    // text on the panels, a button's on the lightest part of its face.
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
        QColor alsoOn;
    };
    const QColor panel = panelColor(palette, std::max(groupPanelTint, statusPanelTint));
    for (const Pair& pair : {Pair{QPalette::WindowText, QPalette::Window, panel},
                             Pair{QPalette::Text, QPalette::Base, QColor()},
                             Pair{QPalette::ButtonText, QPalette::Button,
                                  palette.color(QPalette::Disabled, QPalette::Light)}}) {
        // Fading starts from the active text, because the disabled one may already be too faint to
        // work from.
        const QColor text = palette.color(QPalette::Active, pair.text);
        const QColor background = palette.color(QPalette::Disabled, pair.background);
        const QColor& alsoOn = pair.alsoOn;
        if (!readsOn(palette.color(QPalette::Disabled, pair.text), background) ||
            !readsOn(palette.color(QPalette::Disabled, pair.text), alsoOn))
            palette.setColor(QPalette::Disabled, pair.text,
                             faded(text, background, secondaryStrength, alsoOn));
    }
    // Runs after the loop above, since the disabled Text colour that a placeholder is faded from
    // may just have been replaced.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = palette.color(group, QPalette::Base);
        if (!readsOn(palette.color(group, QPalette::PlaceholderText), base))
            palette.setColor(group, QPalette::PlaceholderText,
                             faded(palette.color(group, QPalette::Text), base, secondaryStrength));
    }
    return palette;
}

ButtonColors prominentColors(const QPalette& palette) {
    const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    // A light text keeps its colour on an accent darkened as far as it needs, a dark one on an
    // accent lightened.
    const bool lightText = contrastRatio(text, Qt::black) > contrastRatio(text, Qt::white);
    // The accent moves towards the extreme opposite to the text, so each step can only widen the
    // contrast.
    const QColor away = lightText ? QColor(Qt::black) : QColor(Qt::white);
    QColor background = accent;
    // Each step mixes from the original accent, not from the previous result, and an accent that
    // already reads is left untouched.
    for (double s = fadeStep; !readsOn(text, background) && s <= 1.0; s += fadeStep)
        background = mixed(away, accent, s);
    return {background, text};
}

ButtonColors disabledColors(const QPalette& palette) {
    const QColor background = palette.color(QPalette::Disabled, QPalette::Midlight);
    return {background, faded(palette.color(QPalette::Active, QPalette::ButtonText), background,
                              secondaryStrength)};
}

// Dims whatever WindowText the widget has now: a second call would start from the dimmed colour,
// and the colour set here no longer follows later palette changes.
void makeSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(palette));
    widget->setPalette(palette);
}

// The label has no parent yet; the layout or widget it is added to takes ownership.
QLabel* textLabel(const QString& text, const QFont& font, bool secondary) {
    auto* label = new QLabel(text);
    label->setFont(font);
    if (secondary)
        makeSecondary(label);
    return label;
}

QLabel* secondaryLabel(const QString& text, int size) {
    return textLabel(text, systemFont(size), true);
}

} // namespace kestrelbay::WindowStyle
