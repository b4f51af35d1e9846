/*
 * Finds the symbol for a status level in two stages. statusIcon() asks the desktop theme for each
 * candidate name in turn and takes the first it has; failing that, drawnIcon() paints the symbol
 * once for each size in drawnSizes and gathers the pixmaps in one QIcon. The painting functions
 * share a 16 x 16 coordinate grid, so only drawnPixmap() knows the real pixel size.
 */
#include "app/StatusIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStringList>
#include <QtMath>
#include <array>

namespace kestrelbay::StatusIcons {
namespace {

constexpr std::array drawnSizes{16, 24, 32, 48, 64};
const QColor okColor{52, 199, 89};
const QColor warningColor{255, 159, 10};
const QColor errorColor{255, 59, 48};

QStringList themeNames(StatusLevel level) {
    switch (level) {
    case StatusLevel::ok:
        return {QStringLiteral("emblem-ok"), QStringLiteral("dialog-ok")};
    case StatusLevel::warning:
        return {QStringLiteral("dialog-warning")};
    case StatusLevel::error:
        return {QStringLiteral("dialog-error")};
    }
    // Reached only by a value outside the enumerators; the empty list sends statusIcon() straight
    // to the drawn icon.
    return {};
}

QPen strokePen(QColor color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Shapes are drawn on a 16 x 16 grid and scaled to the pixmap.
void drawCheckCircle(QPainter& p) {
    p.setPen(strokePen(okColor, 1.4));
    // With half the pen's width outside it, the circle reaches from 0.8 to 15.2 and stays within
    // the grid.
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7, 10.4), QPointF(11.2, 5.6)}));
}

void drawWarningTriangle(QPainter& p) {
    p.setPen(strokePen(warningColor, 1.4));
    p.drawPolygon(QPolygonF({QPointF(8, 1.8), QPointF(14.6, 13.8), QPointF(1.4, 13.8)}));
    p.drawLine(QPointF(8, 6), QPointF(8, 9.6));
    // The pen's round cap turns this single point into a dot 1.4 units wide.
    p.drawPoint(QPointF(8, 11.8));
}

void drawErrorOctagon(QPainter& p) {
    QPolygonF octagon;
    for (int corner = 0; corner < 8; ++corner) {
        // Starting half a step off the axis makes the octagon rest on a flat side; corner 0 lies
        // at about (14.3, 10.6).
        const qreal angle = qDegreesToRadians(22.5 + 45.0 * corner);
        octagon << QPointF(8 + 6.8 * qCos(angle), 8 + 6.8 * qSin(angle));
    }
    p.setPen(strokePen(errorColor, 1.4));
    p.drawPolygon(octagon);
    p.drawLine(QPointF(5.6, 5.6), QPointF(10.4, 10.4));
    p.drawLine(QPointF(10.4, 5.6), QPointF(5.6, 10.4));
}

QPixmap drawnPixmap(StatusLevel level, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Size 24 scales by 1.5, which makes a 1.4 stroke 2.1 pixels wide; dividing by the integer 16
    // would give 1.
    painter.scale(size / 16.0, size / 16.0);
    switch (level) {
    case StatusLevel::ok:
        drawCheckCircle(painter);
        break;
    case StatusLevel::warning:
        drawWarningTriangle(painter);
        break;
    case StatusLevel::error:
        drawErrorOctagon(painter);
        break;
    }
    return pixmap;
}

} // namespace

QIcon drawnIcon(StatusLevel level) {
    QIcon icon;
    for (int size : drawnSizes)
        icon.addPixmap(drawnPixmap(level, size));
    return icon;
}

QIcon statusIcon(StatusLevel level) {
    for (const QString& name : themeNames(level)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return drawnIcon(level);
}

} // namespace kestrelbay::StatusIcons
