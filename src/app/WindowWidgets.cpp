/*
 * Provides the window's custom widgets together with what they tell screen readers. Panels are
 * painted as translucent tints of the text colour, labels shorten themselves to the width they
 * get, and the scroll area asks for its content's size up to a limit. The accessibility classes
 * wrap the buttons: the factories create them for a matching object, and they read the button's
 * live state whenever asked. Widgets whose needs change call updateGeometry(), so that the
 * surrounding layout asks for their size hints again.
 */
#include "app/WindowWidgets.h"

#include "app/WindowStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace kestrelbay {
namespace {

constexpr int titleGap = 3;
constexpr int panelPadding = 8;
constexpr int contentTopSpace = 2;
constexpr qreal panelRadius = 6;
constexpr qreal statusRadius = 5;

// Line breaks print as spaces, so a text holding one still takes a single line.
QString asSingleLine(QString text) {
    // Characters are replaced one for one, so the length stays the same and a "\r\n" pair becomes
    // two spaces.
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Fills the widget with a rounded rectangle in a tint of the text colour, so it reads on light
// and dark palettes alike.
void paintPanel(QWidget& widget, qreal radius, qreal tint, qreal border) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = widget.palette().color(QPalette::WindowText);
    QPainterPath path;
    // The half-pixel inset puts the centre of a 1 pixel outline on pixel centres and keeps its
    // outer edge inside the widget.
    path.addRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Laying the text colour on at this alpha matches what WindowStyle::panelColor() computes for
    // the same tint, so the contrast worked out there holds for what is painted here.
    painter.fillPath(path, withAlpha(text, tint));
    if (border > 0) {
        painter.setPen(QPen(withAlpha(text, border), 1));
        painter.drawPath(path);
    }
}

class Panel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        paintPanel(*this, panelRadius, WindowStyle::groupPanelTint, 0.09);
    }
};

} // namespace

void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    // Refreshes may pass the same name again and again; only a real change should be announced to
    // assistive technology.
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description) {
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

void FoldToggle::setOpen(bool open) {
    // A new button has no arrow yet, so the first call goes through even if `open` equals the
    // initial state; otherwise the arrow and description would never be set.
    if (open == open_ && arrowType() != Qt::NoArrow)
        return;
    open_ = open;
    setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    setAccessibleDescriptionIfChanged(this, open ? QStringLiteral("Expanded")
                                                 : QStringLiteral("Collapsed"));
    // These flags say which states changed, not their new values; a listener then asks for the
    // state, so open_ must be updated before the event goes out.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

// Stacks the title above a painted panel. Children go into content_, which is nested in the
// panel's own layout, so the panel grows and shrinks with them.
GroupBox::GroupBox(const QString& title, const QFont& titleFont, int spacing,
                   Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title)), content_(new QVBoxLayout), alignment_(alignment) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(titleGap);

    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    outer->addWidget(title_);

    auto* panel = new Panel;
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(panelPadding, panelPadding + contentTopSpace, panelPadding,
                                    panelPadding);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(spacing);
    panelLayout->addLayout(content_);
    outer->addWidget(panel);
}

void GroupBox::add(QWidget* child) {
    // With an alignment the child keeps its preferred size at that side; addFullWidth() passes
    // none, so its child fills the width.
    content_->addWidget(child, 0, alignment_);
}

void GroupBox::addFullWidth(QWidget* child) {
    content_->addWidget(child);
}

void GroupBox::addFullWidth(QLayout* row) {
    content_->addLayout(row);
}

QString GroupBox::title() const {
    return withoutMnemonic(title_->text());
}

// The label's "&" shortcut works only through its buddy: pressing it moves the focus to `control`.
void GroupBox::setBuddy(const QString& title, QWidget* control) {
    title_->setText(title);
    title_->setBuddy(control);
}

QString withoutMnemonic(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&')
            text.remove(i, 1); // the next one stays, so "&&" gives "&"
    }
    return text;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // The width may shrink below the hint, while the height stays at the one line that sizeHint()
    // gives.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// QLabel::setText() is not virtual, so a call through a QLabel pointer bypasses this and leaves
// the tool tip as it was until the next resize.
void ElidedLabel::setText(const QString& text) {
    if (text == this->text())
        return;
    QLabel::setText(text);
    updateToolTip();
}

QString ElidedLabel::displayedText() const {
    // Depends on the current width, so the result is worked out anew for each painting and tool
    // tip.
    return fontMetrics().elidedText(asSingleLine(text()), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::updateToolTip() {
    // The tool tip appears only when something was cut off, and it shows the text with its
    // original line breaks.
    setToolTip(displayedText() == asSingleLine(text()) ? QString() : text());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(asSingleLine(text())), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // A least width of 0 lets a layout squeeze the label; the full text's width would force the
    // window to stay that wide.
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Uses the same palette role that WindowStyle::makeSecondary() sets, so dimming works on this
    // label too.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     displayedText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateToolTip();
}

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {}

// A null result tells Qt that this factory does not handle the object, and Qt goes on to its other
// factories.
QAccessibleInterface* StatusPanel::accessibleFactory(const QString& className, QObject* object) {
    auto* panel = accessibleFactoryTarget<StatusPanel>(className, object);
    return panel ? new QAccessibleWidget(panel, QAccessible::StatusBar, QStringLiteral("Status"))
                 : nullptr;
}

ControlGroup::ControlGroup(const QString& name, QWidget* parent) : QWidget(parent) {
    setAccessibleName(name);
}

QAccessibleInterface* ControlGroup::accessibleFactory(const QString& className, QObject* object) {
    auto* group = accessibleFactoryTarget<ControlGroup>(className, object);
    return group ? new QAccessibleWidget(group, QAccessible::Grouping) : nullptr;
}

namespace {

// A tool button as screen readers hear it: named by its text, pressed by its one action, in
// the role and with the state the derived class gives.
class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QToolButton* button, QAccessible::Role role, QString action)
        : QAccessibleWidget(button, role), action_(std::move(action)) {}

    QString text(QAccessible::Text t) const override {
        // A name set explicitly wins; only without one is the button's text used, cleared of its
        // "&".
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return withoutMnemonic(button()->text());
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QStringList{action_} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        // The press action is accepted alongside the button's own, so a choice button answers to
        // both toggle and press. click() takes the same path as a mouse click, including the
        // clicked signal.
        if (name == action_ || name == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

protected:
    // The cast holds because the constructor accepts nothing but a QToolButton.
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }

private:
    QString action_;
};

class ChoiceButtonAccessible final : public ButtonAccessible {
public:
    explicit ChoiceButtonAccessible(ChoiceButton* button)
        : ButtonAccessible(button, QAccessible::RadioButton, toggleAction()) {}

    QAccessible::State state() const override {
        QAccessible::State s = ButtonAccessible::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
};

class FoldToggleAccessible final : public ButtonAccessible {
public:
    explicit FoldToggleAccessible(FoldToggle* toggle)
        : ButtonAccessible(toggle, QAccessible::Button, pressAction()) {}

    QAccessible::State state() const override {
        QAccessible::State s = ButtonAccessible::state();
        const bool open = static_cast<FoldToggle*>(button())->isOpen();
        s.expandable = true;
        // Expanded and collapsed are separate flags, so both are set, always as opposites.
        s.expanded = open;
        s.collapsed = !open;
        return s;
    }
};

} // namespace

QAccessibleInterface* FoldToggle::accessibleFactory(const QString& className, QObject* object) {
    auto* toggle = accessibleFactoryTarget<FoldToggle>(className, object);
    return toggle ? new FoldToggleAccessible(toggle) : nullptr;
}

QAccessibleInterface* ChoiceButton::accessibleFactory(const QString& className, QObject* object) {
    auto* button = accessibleFactoryTarget<ChoiceButton>(className, object);
    return button ? new ChoiceButtonAccessible(button) : nullptr;
}

void StatusPanel::paintEvent(QPaintEvent*) {
    paintPanel(*this, statusRadius, WindowStyle::statusPanelTint, 0);
}

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);              // focus goes to the controls, and the area follows it
    viewport()->setAutoFillBackground(false); // the window shows through
}

void FittingScrollArea::setLimit(QSize limit) {
    if (limit == limit_)
        return;
    limit_ = limit;
    // The limit enters both size hints, so the parent layout has to be told to ask for them again.
    updateGeometry();
}

Column::Column(int width, QWidget* parent) : QWidget(parent), width_(width) {}

QSize Column::minimumSizeHint() const {
    // Only the width is raised to width_; the 0 leaves the height as the layout wants it.
    return QWidget::minimumSizeHint().expandedTo(QSize(width_, 0));
}

QSize Column::sizeHint() const {
    return QWidget::sizeHint().expandedTo(QSize(width_, 0));
}

QSize WrappingContent::minimumSizeHint() const {
    const QLayout* content = layout();
    if (!content)
        return QWidget::minimumSizeHint();
    QSize need = content->totalMinimumSize();
    // Wrapped text is tallest at the least width, so the height is asked for at exactly that
    // width; otherwise the last lines could be cut off.
    if (content->hasHeightForWidth())
        need.setHeight(std::max(need.height(), content->minimumHeightForWidth(need.width())));
    return need;
}

QSize FittingScrollArea::contentNeed() const {
    const QWidget* content = widget();
    // Takes the larger of the hint and an explicitly set minimum, for width and height separately.
    return content ? content->minimumSizeHint().expandedTo(content->minimumSize()) : QSize();
}

QSize FittingScrollArea::need() const {
    QSize need = contentNeed();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // A bar takes room from the other dimension, and the width is tested with the vertical bar
    // included. With a limit of 300 x 200 and a bar of 15, content of 295 x 250 grows to a width
    // of 310, which is over the limit too, and so ends at 310 x 265.
    if (need.height() > limit_.height())
        need.rwidth() += bar;
    if (need.width() > limit_.width())
        need.rheight() += bar;
    return need;
}

void FittingScrollArea::setFloor(std::function<QSize()> floor) {
    floor_ = std::move(floor);
    updateGeometry();
}

QSize FittingScrollArea::minimumSizeHint() const {
    // A floor replaces the content's need as the minimum, letting the area shrink and scroll;
    // either one is capped by the limit. The function is called on each query, so whatever it
    // captures must live as long as the area.
    return (floor_ ? floor_() : need()).boundedTo(limit_);
}

QSize FittingScrollArea::sizeHint() const {
    return need().boundedTo(limit_);
}

// The content's own layout changes (a group collapsing, a longer text) change what it needs.
bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // QScrollArea installs itself as an event filter on its content widget, which is how these
    // events arrive here.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    // The base class must still see the event, as it resizes the content in response.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace kestrelbay
