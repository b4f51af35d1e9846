#pragma once

#include <QFont>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QAccessibleInterface;
class QLayout;
class QVBoxLayout;

namespace kestrelbay {

// The widget an accessibility factory makes the interface for: `object` when it is a `W` asked
// for as `W`, so a class derived from it is left to its own factory.
template <typename W>
W* accessibleFactoryTarget(const QString& className, QObject* object) {
    auto* widget = qobject_cast<W*>(object);
    return widget && className == QLatin1String(W::staticMetaObject.className()) ? widget : nullptr;
}

// Qt tells screen readers of every call that sets a name or a description, changed or not, and
// a screen reader may speak it again; these set it only when it differs.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description);

// A toggle that folds part of the window away: its arrow points down while that part is open,
// and screen readers hear it as expanded or collapsed, and "Expanded" or "Collapsed" as its
// description.
class FoldToggle final : public QToolButton {
    Q_OBJECT

public:
    using QToolButton::QToolButton;

    void setOpen(bool open);
    bool isOpen() const { return open_; }

    static QAccessibleInterface* accessibleFactory(const QString& className, QObject* object);

private:
    bool open_ = false;
};

// A control's text as read out: its mnemonic marker dropped ("&&" is one "&").
QString withoutMnemonic(QString text);

// A titled box: the title above a rounded panel that holds one vertical stack.
class GroupBox final : public QWidget {
    Q_OBJECT

public:
    GroupBox(const QString& title, const QFont& titleFont, int spacing, Qt::Alignment alignment,
             QWidget* parent = nullptr);

    // A child at its preferred width, aligned as the box aligns its children.
    void add(QWidget* child);
    // A child, or a row, across the full width.
    void addFullWidth(QWidget* child);
    void addFullWidth(QLayout* row);
    QString title() const;
    // The title, with its mnemonic, names `control` and takes the focus to it.
    void setBuddy(const QString& title, QWidget* control);

private:
    QLabel* title_;
    QVBoxLayout* content_;
    Qt::Alignment alignment_;
};

// One line of text cut with an ellipsis to the width it is given; its width never grows past
// what the layout offers. When cut, its whole text is its tooltip. Screen readers read the
// whole text, as of any label.
class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString displayedText() const; // the text as painted at the current width

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

// The status bar's background: a thin translucent panel with rounded corners. Screen readers
// see it as the window's status bar.
class StatusPanel final : public QWidget {
    Q_OBJECT

public:
    explicit StatusPanel(QWidget* parent = nullptr);

    static QAccessibleInterface* accessibleFactory(const QString& className, QObject* object);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A row of controls that screen readers see as one group under the given name, as a choice
// between buttons.
class ControlGroup final : public QWidget {
    Q_OBJECT

public:
    explicit ControlGroup(const QString& name, QWidget* parent = nullptr);

    static QAccessibleInterface* accessibleFactory(const QString& className, QObject* object);
};

// A checkable tool button that is one of an exclusive set: screen readers hear a radio button,
// where Qt tells them of every checkable tool button as a check box.
class ChoiceButton final : public QToolButton {
    Q_OBJECT

public:
    using QToolButton::QToolButton;

    static QAccessibleInterface* accessibleFactory(const QString& className, QObject* object);
};

// A column at least as wide as it is given, and wider wherever what it holds needs more (as
// with larger text), so nothing in it is squashed.
class Column final : public QWidget {
    Q_OBJECT

public:
    explicit Column(int width, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

private:
    int width_;
};

// The content of a scroll area whose minimum height counts its wrapped texts at its narrowest
// width, so the area can hold it at that size without clipping them; at any larger width they
// need no more.
class WrappingContent final : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }
};

// A scroll area that would be exactly as large as its content needs, so the content is never
// squashed; where that would exceed its limit (the room on the screen) it is held to the limit
// and scrolls instead. It can be made as small as its floor, scrolling then too.
class FittingScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit FittingScrollArea(QWidget* parent = nullptr);

    void setLimit(QSize limit);
    // The smallest size, asked afresh whenever the area's size is settled; the content's need
    // when none is given.
    void setFloor(std::function<QSize()> floor);
    QSize contentNeed() const;
    // The content's need with the scroll bars it takes beyond the limit.
    QSize need() const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize limit_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    std::function<QSize()> floor_;
};

} // namespace kestrelbay
