#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace kestrelbay {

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

private:
    QLabel* title_;
    QVBoxLayout* content_;
    Qt::Alignment alignment_;
};

// One line of text cut with an ellipsis to the width it is given; its width never grows past
// what the layout offers.
class ElidedLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    QString displayedText() const; // the text as painted at the current width

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// The status bar's background: a thin translucent panel with rounded corners.
class StatusPanel final : public QWidget {
    Q_OBJECT

public:
    explicit StatusPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestrelbay
