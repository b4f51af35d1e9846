#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

// Fonts and text colours of the window and its sheet. Sizes are in the same device-independent
// pixels as the window's fixed frame, so text keeps its proportion to the layout on any screen;
// they are the sizes at the desktop's usual font and grow with a larger one.
namespace kestrelbay::WindowStyle {

// The desktop font size (9 or 10 points as desktops ship) at which the sizes hold as given.
inline constexpr double usualDesktopPointSize = 10.0;
// The least contrast of any text with what lies behind it, as WCAG asks of body text.
inline constexpr double minimumContrast = 4.5;
// How much of the text colour dimmed text keeps, where that still reads at minimumContrast.
inline constexpr double secondaryStrength = 0.5;
// The panels behind the controls are the window's colour tinted by this much of the text's.
inline constexpr double groupPanelTint = 0.035;
inline constexpr double statusPanelTint = 0.06;

// The desktop font's size over the usual one, never below 1.
double textScale();
// A size given at the usual desktop font, at the desktop's.
int scaled(int size);

QFont systemFont(int size, QFont::Weight weight = QFont::Normal);
QFont semibold(int size);

// `top` laid over `bottom` at `strength` (0 leaves `bottom`, 1 gives `top`).
QColor mixed(const QColor& top, const QColor& bottom, double strength);
// WCAG 2 contrast ratio of two opaque colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `text` faded into `background` to `strength`, or less where that would read below
// minimumContrast on the background or on `alsoOn`.
QColor faded(const QColor& text, const QColor& background, double strength,
             const QColor& alsoOn = QColor());

// The window's colour under a panel of the given tint.
QColor panelColor(const QPalette& palette, double tint);
// The dimmed text colour, readable on the window and on every panel.
QColor secondaryColor(const QPalette& palette);
// The palette with its placeholder and disabled texts made readable.
QPalette readablePalette(QPalette palette);

// The default action's look: the accent colour with the desktop's text on it, the accent
// darkened or lightened where the text would not read at minimumContrast.
struct ButtonColors {
    QColor background;
    QColor text;
};
ButtonColors prominentColors(const QPalette& palette);
ButtonColors disabledColors(const QPalette& palette);

// The dimmed text colour.
void makeSecondary(QWidget* widget);

QLabel* textLabel(const QString& text, const QFont& font, bool secondary = false);
QLabel* secondaryLabel(const QString& text, int size);

} // namespace kestrelbay::WindowStyle
