#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

// Fonts and text colours of the window and its sheet. Sizes are in the same device-independent
// pixels as the window's fixed frame, so text keeps its proportion to the layout on any screen.
namespace kestrelbay::WindowStyle {

inline constexpr double secondaryAlpha = 0.5;

inline QFont systemFont(int size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

inline QFont semibold(int size) {
    return systemFont(size, QFont::DemiBold);
}

// The dimmed text colour: the primary one at half strength.
inline void makeSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(secondaryAlpha);
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

inline QLabel* textLabel(const QString& text, const QFont& font, bool secondary = false) {
    auto* label = new QLabel(text);
    label->setFont(font);
    if (secondary)
        makeSecondary(label);
    return label;
}

inline QLabel* secondaryLabel(const QString& text, int size) {
    return textLabel(text, systemFont(size), true);
}

} // namespace kestrelbay::WindowStyle
