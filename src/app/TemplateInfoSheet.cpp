/*
 * Builds a template report's dialog entirely in its constructor: a heading, then either the
 * scrolling rows or a "No data." line, then the button row. itemList() makes one itemRow() per
 * report item, in the report's order. The texts are copied into labels, so the report need not
 * outlive the constructor. The helpers return widgets without a parent, and the layout or scroll
 * area they are put into takes ownership.
 */
#include "app/TemplateInfoSheet.h"

#include "app/WindowStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestrelbay {
namespace {

constexpr int sheetMargin = 14;
constexpr int sheetSpacing = 10;
constexpr int rowSpacing = 6;
constexpr int rowsTopMargin = 4;
constexpr int nameColumnWidth = 240;
constexpr int nameValueSpacing = 10;
constexpr int titleSize = 14;
constexpr int rowTextSize = 11;
constexpr int noDataSize = 12;

// The length is passed along, so a null byte inside the text does not end it early.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* itemRow(const TemplateInfoItem& item) {
    using namespace WindowStyle;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(nameValueSpacing);
    layout->setAlignment(Qt::AlignTop);

    QLabel* name = secondaryLabel(fromUtf8(item.name) + ':', rowTextSize);
    // Each row has a layout of its own, so only this fixed width lines the values up in a column.
    name->setFixedWidth(scaled(nameColumnWidth));
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    name->setObjectName(QStringLiteral("itemName"));

    QLabel* value = textLabel(fromUtf8(item.value), systemFont(rowTextSize));
    // By default a QLabel guesses whether its text is markup; a value that looks like HTML must
    // appear literally.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setObjectName(QStringLiteral("itemValue"));
    // Each row is a stop of the Tab key, and a screen reader hears its name with its value.
    value->setFocusPolicy(Qt::StrongFocus);
    value->setAccessibleName(fromUtf8(item.name) + QStringLiteral(": ") + fromUtf8(item.value));

    layout->addWidget(name, 0, Qt::AlignTop);
    layout->addWidget(value, 1, Qt::AlignTop);
    return row;
}

QWidget* itemList(const TemplateInfoReport& report) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("items"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows follow the viewport's width, so long values wrap; with the horizontal bar off,
    // anything wider could not be reached.
    scroll->setWidgetResizable(true);

    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, rowsTopMargin, 0, 0);
    layout->setSpacing(rowSpacing);
    for (const TemplateInfoItem& item : report.items)
        layout->addWidget(itemRow(item));
    // Takes up the spare height, so that a few rows stay together at the top instead of spreading
    // out.
    layout->addStretch(1);
    scroll->setWidget(rows);
    return scroll;
}

} // namespace

TemplateInfoSheet::TemplateInfoSheet(const std::optional<TemplateInfoReport>& report,
                                     QWidget* parent)
    : QDialog(parent) {
    using namespace WindowStyle;
    const QString title = report ? fromUtf8(report->title) : QStringLiteral("Template info");
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setPalette(readablePalette(palette()));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(sheetMargin, sheetMargin, sheetMargin, sheetMargin);
    layout->setSpacing(sheetSpacing);

    QLabel* heading = textLabel(title, semibold(titleSize));
    heading->setObjectName(QStringLiteral("title"));
    layout->addWidget(heading);

    if (report) {
        QWidget* items = itemList(*report);
        items->setAccessibleName(title); // it takes the focus first
        layout->addWidget(items, 1);
    } else {
        QLabel* noData = secondaryLabel(QStringLiteral("No data."), noDataSize);
        noData->setObjectName(QStringLiteral("noData"));
        layout->addWidget(noData);
        layout->addStretch(1);
    }

    // Escape rejects the dialog, exactly as the button does.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("&Close"));
    close->setObjectName(QStringLiteral("close"));
    // Push buttons in a dialog are auto-default, so Enter would otherwise press Close while the
    // focus is elsewhere.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The parent's screen is preferred, since the sheet has not been shown yet.
    const QScreen* screen = parent ? parent->screen() : this->screen();
    // Each dimension is limited separately: with 800 x 400 available, 640 x 440 becomes 640 x 400.
    resize(screen ? defaultSize.boundedTo(screen->availableGeometry().size()) : defaultSize);
}

} // namespace kestrelbay
