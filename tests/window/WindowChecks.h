#pragma once

#include "app/MainWindow.h"
#include "app/WindowWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QtTest>

// Checks of the window's layout shared by the window suites.
namespace {

// A style whose controls are taller than the default's, as some desktop themes draw them.
class TallerStyle final : public QProxyStyle {
public:
    TallerStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        switch (type) {
        case CT_PushButton:
        case CT_ComboBox:
        case CT_LineEdit:
        case CT_RadioButton:
        case CT_ToolButton:
            result.rheight() += 14;
            break;
        default:
            break;
        }
        return result;
    }
};

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QProgressBar*>(widget) ||
           qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const kestrelbay::ElidedLabel*>(widget) ||
           widget->objectName() == QLatin1String("previewBox");
}

int neededHeight(const QWidget* widget) {
    // A part that takes what room there is (the preview) needs only its minimum.
    if (widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)
        return widget->minimumHeight();
    if (widget->hasHeightForWidth())
        return widget->heightForWidth(widget->width());
    return widget->sizeHint().isValid() ? widget->sizeHint().height()
                                        : widget->minimumSizeHint().height();
}

// Layout changes settle in a few rounds of posted requests, each level after the one inside it.
void settle() {
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
}

// Scrolls the least that shows all of the widget (the scroll area's own way shows a text
// field's cursor only).
void scrollIntoView(QScrollArea& scroller, const QWidget& widget) {
    const QRect area(widget.mapTo(scroller.widget(), QPoint()), widget.size());
    const QSize view = scroller.viewport()->size();
    auto show = [](QScrollBar* bar, int start, int length, int room) {
        if (start < bar->value() || length > room)
            bar->setValue(start);
        else if (start + length > bar->value() + room)
            bar->setValue(start + length - room);
    };
    show(scroller.horizontalScrollBar(), area.x(), area.width(), view.width());
    show(scroller.verticalScrollBar(), area.y(), area.height(), view.height());
}

// Every control and text of the window can be brought fully into view (scrolling the columns
// where the window is too small for them) and is not squashed below what its style asks for.
void verifyEveryControlUsable(kestrelbay::MainWindow& window) {
    settle();
    auto* scroller = window.findChild<QScrollArea*>(QStringLiteral("scroller"));
    QVERIFY(scroller);
    int checked = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || !isControl(widget))
            continue;
        const QByteArray name =
            (widget->objectName().isEmpty() ? QByteArray(widget->metaObject()->className())
                                            : widget->objectName().toUtf8());
        QRect room = window.rect();
        if (scroller->widget()->isAncestorOf(widget)) {
            scrollIntoView(*scroller, *widget);
            room =
                QRect(scroller->viewport()->mapTo(&window, QPoint()), scroller->viewport()->size());
        }
        QRect shown(widget->mapTo(&window, QPoint()), widget->size());
        // The preview takes what height its column offers, which may be more than the view;
        // the view must still hold it at its own minimum.
        if (shown.height() > room.height() && widget->minimumHeight() <= room.height())
            shown.setHeight(room.bottom() - shown.top() + 1);
        QVERIFY2(room.contains(shown), name.constData());
        const bool fixedHeight = widget->minimumHeight() == widget->maximumHeight();
        QVERIFY2(fixedHeight || widget->height() >= neededHeight(widget), name.constData());
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), name.constData());
        ++checked;
    }
    QVERIFY(checked >= 20);
}

// Sets the application's style for as long as it lives.
struct AppStyle {
    QString before = QApplication::style()->name();
    explicit AppStyle(QStyle* style) {
        if (style)
            QApplication::setStyle(style);
    }
    ~AppStyle() { QApplication::setStyle(before); }
};

} // namespace
