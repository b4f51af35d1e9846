/*
 * Builds the main window's controls once and then keeps them in step with a ContentView, which
 * holds the state. A user's action calls the view; the view's signals come back to refresh,
 * announceStatus and refreshSheet, which write its state into the widgets without setting off the
 * handlers for user input. Geometry takes a second path: resize and layout events reach
 * arrangeColumns through an event filter, and fitToScreen bounds the window by the screen and the
 * window manager's frame. The constructor has to create widgets and shortcuts before the first
 * refresh, and fitToScreen measures last.
 */
#include "app/MainWindow.h"

#include "app/FinalCropPreview.h"
#include "app/OverrideCursor.h"
#include "app/PreviewPane.h"
#include "app/SendDialog.h"
#include "app/ShowTemplateInfo.h"
#include "app/StatusIcons.h"
#include "app/TemplateInfoSheet.h"
#include "app/ToneControls.h"
#include "app/WindowStyle.h"
#include "app/WindowWidgets.h"
#include "template/TextTools.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace kestrelbay {
namespace {

using namespace WindowStyle;

constexpr int baseFontSize = 13;
constexpr int outerMargin = 12;
// Where the content is wider than the default window, half the excess comes off the margin on each
// side, so the columns keep their widths. An excess of 8, for example, leaves 12 - 4 = 8.
constexpr int sideMargin =
    outerMargin - (MainWindow::contentWidth - MainWindow::defaultSize.width()) / 2;
constexpr int columnSpacing = 12;
constexpr int boxSpacing = 23;
constexpr int captionSize = 11;
constexpr int boxTitleSize = 12;
constexpr int pickerCaptionSize = 12;
constexpr int pickerCaptionWidth = 140;
constexpr int pickerWidth = 180;
constexpr int packageFieldWidth = 200;
constexpr int nameBarWidth = 140;
constexpr int nameBarHeight = 6;
constexpr int counterSize = 10;
constexpr QSize generateMinimumSize{255, 40};
constexpr int generateFrameHeight = 52;
constexpr int generateTitleSize = 14;
constexpr int statusTextSize = 12;
constexpr int statusIconSize = 16;
constexpr int statusPaddingX = 12;
// Around the Send button's frame, which stands a pixel above and below the row's icon; the status
// bar is as tall as when the button was a frameless text.
constexpr int statusPaddingY = 5;
constexpr int statusSpacing = 8;

// Made without an owner: the caller has to put it into a widget or another layout, which then owns
// it. column below takes its owner at once.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

GroupBox* titledBox(const QString& title, int spacing) {
    return new GroupBox(title, semibold(boxTitleSize), spacing, Qt::AlignLeft);
}

QString utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Counts with the patcher's own function instead of QString::size, which counts UTF-16 units: a
// character outside the basic plane takes two of those.
std::size_t characters(const QString& text) {
    return NewtonPkgPatcher::characterCount(text.toStdString());
}

// What the field should become after an edit: the text handed to the view, and where the cursor
// goes once the view has taken it.
struct FittedEdit {
    QString text; // for the package-name rule
    int cursor;
};

// An edit of the name field that turned `before` into `after`, leaving the cursor at the end of
// what was typed or pasted. Where the result is too long, the field behaves as one with a
// maximum length: the characters around the cursor stay and what was typed is cut from its
// end. The cut characters are moved to the end, where the package-name rule drops them with
// its warning.
FittedEdit fitEdit(const QString& before, const QString& after, int cursor) {
    // With a limit of 12, typing "s" after "Newton" in "Newton Photo" gives "Newton Photo" as
    // kept, 12 characters, so nothing typed fits. The result is "Newton Photos" with the cursor at
    // 6, and the rule that cuts the end removes just the "s".
    const auto maxChars = static_cast<std::size_t>(ContentView::displayNameMaxChars);
    if (characters(after) <= maxChars)
        return {after, cursor};
    // The common beginning is what stood before the edit. It stops at the cursor, since typing a
    // letter equal to the next one would otherwise carry the match past the typed text and make
    // its length negative.
    int start = 0;
    while (start < cursor && start < before.size() && before[start] == after[start])
        ++start;
    // Two different characters can share their first surrogate. Stepping back one unit keeps the
    // pair whole, so neither half is converted to UTF-8 alone.
    if (start > 0 && after[start - 1].isHighSurrogate())
        --start;
    const QString kept = after.left(start) + after.mid(cursor);
    const std::size_t keptChars = characters(kept);
    if (keptChars > maxChars) // too long before the edit, as a name stored from outside can be
        return {after, cursor};
    // Pasting "abcde" at the end of the nine-character "Newton Pi" leaves room for three: fits is
    // "abc", the cursor goes to 12, and "de" stands at the end to be dropped.
    const QString typed = after.mid(start, cursor - start);
    const QString fits =
        utf8(NewtonPkgPatcher::textPrefix(typed.toStdString(), maxChars - keptChars));
    return {after.left(start) + fits + after.mid(cursor) + typed.mid(fits.size()),
            start + static_cast<int>(fits.size())};
}

const QString nameRule = QStringLiteral("At most 12 characters");

QString sizeText(BitmapSize size) {
    return QStringLiteral("%1x%2").arg(size.width).arg(size.height);
}

template <typename Choice, std::size_t count>
QComboBox* picker(const Choice (&choices)[count]) {
    auto* box = new QComboBox;
    box->setFixedWidth(scaled(pickerWidth));
    for (Choice choice : choices)
        box->addItem(utf8(label(choice)));
    return box;
}

// The position doubles as combo box index and button id, so those must be filled in array order. A
// value not in the array gives count, which is no valid index; callers pass values that the array
// lists.
template <typename Choice, std::size_t count>
int indexOf(const Choice (&choices)[count], Choice value) {
    return static_cast<int>(std::find(choices, choices + count, value) - choices);
}

template <typename Choice, std::size_t count>
void onPicked(QComboBox* box, const Choice (&choices)[count], std::function<void(Choice)> set) {
    // activated fires for a user's choice and not for setCurrentIndex, so refresh can set the box
    // without calling the setter again. The array is captured by reference and has to outlive the
    // box; set is copied.
    QObject::connect(box, &QComboBox::activated, box, [&choices, set](int index) {
        // A combo box reports -1 for no choice, and that must not reach the array.
        if (index >= 0 && static_cast<std::size_t>(index) < count)
            set(choices[index]);
    });
}

// The prominent look of the window's default action, drawn in the accent colour.
QString prominentButtonStyle(const QPalette& palette) {
    // The colours are written into the style sheet as fixed names, so the result fits the palette
    // given here and does not follow a later change of palette; just the focus border is looked up
    // when drawn.
    const ButtonColors enabled = prominentColors(palette);
    const ButtonColors disabled = disabledColors(palette);
    // Pressed, it turns away from its text's colour, so the text reads better still.
    const bool lightText =
        contrastRatio(enabled.text, Qt::black) > contrastRatio(enabled.text, Qt::white);
    const QColor pressed =
        lightText ? enabled.background.darker(115) : enabled.background.lighter(115);
    // The placeholders are numbered in the order of the arguments below: enabled background and
    // text, pressed background, then disabled background and text. A new one in the middle shifts
    // those after it.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                          " border-radius: 6px; padding: 0 18px; }"
                          "QPushButton:focus { border: 2px solid palette(window-text);"
                          " outline: none; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:disabled { background: %4; color: %5; }")
        .arg(enabled.background.name(), enabled.text.name(), pressed.name(),
             disabled.background.name(), disabled.text.name());
}

// The picture is only read, so a drop is taken as a copy wherever the source allows one: a
// source told that its file was moved may delete it.
void acceptAsCopy(QDropEvent* event) {
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

// The desktop's keys for a standard action; the usual one where the desktop names none.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, QKeySequence usual) {
    // The returned list is never empty, which withShortcut relies on when it takes the first key
    // for a tooltip.
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    return keys.isEmpty() ? QList<QKeySequence>{usual} : keys;
}

QList<QKeySequence> openKeys() {
    return standardKeys(QKeySequence::Open, Qt::CTRL | Qt::Key_O);
}

QList<QKeySequence> generateKeys() {
    // Return and Enter are separate keys to Qt, the second being the one on the number pad, so
    // both are listed. The first entry is the one shown in the tooltip.
    return {QKeySequence(Qt::CTRL | Qt::Key_G), QKeySequence(Qt::CTRL | Qt::Key_Return),
            QKeySequence(Qt::CTRL | Qt::Key_Enter)};
}

QList<QKeySequence> infoKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_I)};
}

// "Open a picture (Ctrl+O)"
QString withShortcut(const QString& what, const QList<QKeySequence>& keys) {
    return QStringLiteral("%1 (%2)").arg(what,
                                         keys.constFirst().toString(QKeySequence::NativeText));
}

QString levelName(StatusLevel level) {
    switch (level) {
    case StatusLevel::ok:
        return QStringLiteral("OK");
    case StatusLevel::warning:
        return QStringLiteral("Warning");
    case StatusLevel::error:
        return QStringLiteral("Error");
    }
    return {};
}

// Screen readers see the window as a frame named by its title.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    // Returning null for other objects lets Qt go on to the next installed factory.
    auto* window = accessibleFactoryTarget<MainWindow>(className, object);
    return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

void installAccessibleFactories() {
    // The static's initialiser runs once per process, so a second window does not install the
    // factories again.
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessible);
        QAccessible::installFactory(StatusPanel::accessibleFactory);
        QAccessible::installFactory(ControlGroup::accessibleFactory);
        QAccessible::installFactory(ChoiceButton::accessibleFactory);
        QAccessible::installFactory(FoldToggle::accessibleFactory);
        return true;
    }();
    (void)installed;
}

} // namespace

// The icons are stored in the order ok, warning, error because refresh uses the status level's
// numeric value as the index. The view is held by reference and has to outlive the window.
MainWindow::MainWindow(ContentView& view, std::shared_ptr<PictureInput::OpenDialog> openDialog,
                       QWidget* parent)
    : QWidget(parent), view_(view),
      openDialog_(std::move(openDialog)), statusIcons_{
                                              StatusIcons::statusIcon(StatusLevel::ok),
                                              StatusIcons::statusIcon(StatusLevel::warning),
                                              StatusIcons::statusIcon(StatusLevel::error)} {
    // After this openDialog_ is never null, so uploadImage can dereference it without a check. A
    // dialog passed in is attached to the window by its owner, the one made here at once.
    if (!openDialog_) {
        auto dialog = std::make_shared<PictureInput::FileOpenDialog>();
        dialog->attach(this);
        openDialog_ = dialog;
    }
    installAccessibleFactories();
    setWindowTitle(QStringLiteral("Kestrelbay"));
    setWindowIcon(icon());
    // Font and palette come before the controls: generateBox reads both while it is being built,
    // the font for its title and the palette for the button's style sheet.
    setFont(systemFont(baseFontSize));
    setPalette(readablePalette(palette()));
    setAcceptDrops(true);

    QVBoxLayout* root = column(this, 0);
    scroller_ = new FittingScrollArea;
    scroller_->setObjectName(QStringLiteral("scroller"));
    scroller_->setWidget(columns());
    // Given as a function, so the floor can be worked out anew from what the columns need at the
    // time, as when the advanced options unfold.
    scroller_->setFloor([this] { return smallestColumns(); });
    scroller_->installEventFilter(this);
    root->addWidget(scroller_, 1);
    root->addWidget(statusBar());

    connect(&view_, &ContentView::statusChanged, this, &MainWindow::announceStatus);
    connect(&view_, &ContentView::changed, this, &MainWindow::refresh);
    connect(&view_, &ContentView::showTemplateSheetChanged, this, &MainWindow::refreshSheet);
    // Before refresh, which enables or disables the generate action created here.
    addShortcuts();
    refresh();
    fitToScreen();
}

QWidget* MainWindow::columns() {
    auto* content = new WrappingContent;
    content->setObjectName(QStringLiteral("content"));
    columns_ = row(columnSpacing);
    content->setLayout(columns_);
    // No bottom margin here: the status bar's box or the column spacing closes the content, and
    // columnNeeds therefore counts outerMargin once in the height.
    columns_->setContentsMargins(sideMargin, outerMargin, sideMargin, 0);
    columns_->addWidget(leftColumn(), 0, Qt::AlignTop);
    // Held to the view's height, the right column leaves the rest of the row empty below it.
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(rightColumn(), 1);
    right->addStretch(0);
    columns_->addLayout(right, 1);
    return content;
}

QWidget* MainWindow::leftColumn() {
    auto* left = new Column(leftColumnWidth);
    left->setObjectName(QStringLiteral("leftColumn"));
    // Stored before the filter goes in, because eventFilter recognises the column by comparing
    // this pointer.
    leftColumn_ = left;
    left->installEventFilter(this);
    QVBoxLayout* layout = column(left, 0);
    layout->addWidget(pictureSourceBox());
    layout->addSpacing(boxSpacing);
    layout->addWidget(orientationBox());
    layout->addSpacing(boxSpacing);
    layout->addWidget(packageNameBox());
    layout->addSpacing(boxSpacing);
    layout->addWidget(advancedBox());
    layout->addStretch(1);
    return left;
}

QWidget* MainWindow::rightColumn() {
    auto* right = new Column(rightColumnWidth);
    right->setObjectName(QStringLiteral("rightColumn"));
    QVBoxLayout* layout = column(right, 0);

    GroupBox* preview = titledBox(QStringLiteral("Preview"), 6);
    preview_ = new PreviewPane(view_);
    preview->addFullWidth(preview_);
    layout->addWidget(preview, 1); // the room the window gains goes to the preview
    layout->addSpacing(boxSpacing);
    layout->addWidget(generateBox());
    // Begins with no height; keepDefaultSlack gives it the room that the default window leaves
    // below the boxes. Its Preferred policy lets it shrink when the window gets lower.
    rightSlack_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred);
    layout->addItem(rightSlack_);
    rightColumn_ = right;
    right->installEventFilter(this);
    return right;
}

QWidget* MainWindow::pictureSourceBox() {
    GroupBox* box = titledBox(QStringLiteral("Picture source"), 8);

    auto* upload = new QPushButton(QStringLiteral("&Upload image"));
    upload->setObjectName(QStringLiteral("uploadButton"));
    upload->setToolTip(withShortcut(QStringLiteral("Open a picture"), openKeys()));
    connect(upload, &QPushButton::clicked, this, &MainWindow::uploadImage);
    box->add(upload);

    QLabel* accepted = secondaryLabel(
        QStringLiteral("Accepted file types: PNG, JPG/JPEG, TIFF. You can also drag and drop a "
                       "file onto this window."),
        captionSize);
    accepted->setWordWrap(true);
    box->addFullWidth(accepted);

    QHBoxLayout* selected = row(8);
    selected->addWidget(secondaryLabel(QStringLiteral("Selected:"), captionSize));
    // Left empty here: refresh fills in the file name, or "None". Eliding keeps a long name from
    // widening the column.
    selectedFile_ = new ElidedLabel;
    selectedFile_->setObjectName(QStringLiteral("selectedFile"));
    selectedFile_->setFont(systemFont(captionSize));
    selectedFile_->setAccessibleDescription(QStringLiteral("Selected file"));
    selected->addWidget(selectedFile_, 1);
    selected->addStretch(0);
    box->addFullWidth(selected);
    return box;
}

QWidget* MainWindow::orientationBox() {
    GroupBox* box = titledBox(QStringLiteral("Picture orientation"), 8);

    orientations_ = new QButtonGroup(this);
    auto* radios = new QWidget;
    radios->setAccessibleName(QStringLiteral("Picture orientation"));
    QVBoxLayout* radioLayout = column(radios, 2);
    // Each button's id is its index in allOrientations. The click handler turns the id back into
    // an orientation, and refresh finds the button to check by the same index. The ampersand makes
    // the label's first letter its Alt key.
    for (std::size_t i = 0; i < std::size(allOrientations); ++i) {
        auto* radio = new QRadioButton(u'&' + utf8(label(allOrientations[i])));
        radio->setObjectName(utf8(rawValue(allOrientations[i])));
        orientations_->addButton(radio, static_cast<int>(i));
        radioLayout->addWidget(radio, 0, Qt::AlignLeft);
    }
    // idClicked is sent for clicks, not for setChecked, so refresh does not come back through this
    // handler.
    connect(orientations_, &QButtonGroup::idClicked, this,
            [this](int id) { view_.setOrientation(allOrientations[id]); });
    box->addFullWidth(radios);

    QHBoxLayout* target = row(10);
    target->addWidget(secondaryLabel(QStringLiteral("Target size"), captionSize));
    targetSize_ = secondaryLabel({}, captionSize);
    targetSize_->setObjectName(QStringLiteral("targetSize"));
    targetSize_->setAccessibleDescription(QStringLiteral("Target size"));
    target->addWidget(targetSize_);
    target->addStretch(1);
    box->addFullWidth(target);
    return box;
}

QWidget* MainWindow::packageNameBox() {
    GroupBox* box = titledBox(QStringLiteral("Package name"), 8);

    QHBoxLayout* name = row(10);
    packageName_ = new QLineEdit;
    packageName_->setObjectName(QStringLiteral("packageName"));
    packageName_->setPlaceholderText(QStringLiteral("Max 12 chars"));
    packageName_->setAccessibleName(QStringLiteral("Package name"));
    packageName_->setFixedWidth(scaled(packageFieldWidth));
    box->setBuddy(QStringLiteral("Package &name"), packageName_);
    packageName_->setAcceptDrops(false); // a dropped file goes to the window, not into the name
    // textEdited is sent for typing and pasting but not for setText, so writing the name from
    // refresh does not run this again. The view still holds the name from before the edit at this
    // point, which is what fitEdit compares with.
    connect(packageName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const FittedEdit fitted =
            fitEdit(view_.packageName(), text, packageName_->cursorPosition());
        view_.setPackageName(fitted.text);
        // Set after the view has taken the name: when refresh rewrites the field on the way,
        // setText leaves the cursor at the end, and the next letter typed into the middle would
        // land there.
        packageName_->setCursorPosition(fitted.cursor);
    });
    name->addWidget(packageName_);

    auto* counter = new QWidget;
    QVBoxLayout* counterLayout = column(counter, 2);
    nameFraction_ = new QProgressBar;
    nameFraction_->setObjectName(QStringLiteral("nameFraction"));
    nameFraction_->setAccessibleName(QStringLiteral("Package name length"));
    nameFraction_->setRange(0, ContentView::displayNameMaxChars);
    nameFraction_->setTextVisible(false);
    nameFraction_->setFixedSize(scaled(nameBarWidth), nameBarHeight);
    counterLayout->addWidget(nameFraction_);
    nameCounter_ = secondaryLabel({}, counterSize);
    nameCounter_->setObjectName(QStringLiteral("nameCounter"));
    counterLayout->addWidget(nameCounter_, 0, Qt::AlignLeft);
    name->addWidget(counter);
    nameHint_ = new ElidedLabel;
    nameHint_->setObjectName(QStringLiteral("nameHint"));
    nameHint_->setFont(systemFont(captionSize));
    // The text stays the same and refresh shows or hides the label; it is also read from here for
    // the field's accessible description.
    nameHint_->setText(QStringLiteral("Type a name."));
    name->addWidget(nameHint_, 1);
    box->addFullWidth(name);
    return box;
}

// Puts the caption beside the picker and ties the two together: as the caption's buddy, the picker
// gets the focus when the caption's Alt key is pressed. The fixed caption width lines up the
// pickers of successive rows.
QWidget* MainWindow::pickerRow(const QString& caption, QComboBox* picker) {
    auto* line = new QWidget;
    QHBoxLayout* layout = row(10);
    line->setLayout(layout);
    QLabel* text = textLabel(caption, systemFont(pickerCaptionSize));
    text->setFixedWidth(scaled(pickerCaptionWidth));
    text->setBuddy(picker);
    picker->setAccessibleName(withoutMnemonic(caption)); // not its current choice
    layout->addWidget(text);
    layout->addWidget(picker);
    layout->addStretch(1);
    return line;
}

QWidget* MainWindow::advancedBox() {
    GroupBox* box = titledBox(QStringLiteral("Advanced"), 6);

    advancedToggle_ = new FoldToggle;
    advancedToggle_->setObjectName(QStringLiteral("advancedToggle"));
    advancedToggle_->setText(QStringLiteral("&Advanced options"));
    advancedToggle_->setFont(semibold(boxTitleSize));
    advancedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedToggle_->setAutoRaise(true);
    // The click changes the view alone; the arrow and the options below it follow in refresh, so
    // they cannot disagree with the stored state.
    connect(advancedToggle_, &QToolButton::clicked, this,
            [this] { view_.setAdvancedOpen(!view_.advancedOpen()); });
    box->add(advancedToggle_);

    advancedOptions_ = new QWidget;
    advancedOptions_->setObjectName(QStringLiteral("advancedOptions"));
    QVBoxLayout* options = column(advancedOptions_, 10);
    options->setContentsMargins(0, 6, 0, 0);

    // Filled in the order of allOnOff, the same array that onPicked and refresh use to go between
    // index and value. The same holds for the two pickers below and their arrays.
    invertGrayscale_ = picker(allOnOff);
    invertGrayscale_->setObjectName(QStringLiteral("invertGrayscale"));
    onPicked<OnOff>(invertGrayscale_, allOnOff, [this](OnOff v) { view_.setInvertGrayscale(v); });
    options->addWidget(pickerRow(QStringLiteral("&Invert grayscale"), invertGrayscale_));

    swapNibbles_ = picker(allOnOff);
    swapNibbles_->setObjectName(QStringLiteral("swapNibbles"));
    onPicked<OnOff>(swapNibbles_, allOnOff, [this](OnOff v) { view_.setSwapNibbles(v); });
    options->addWidget(pickerRow(QStringLiteral("S&wap nibbles"), swapNibbles_));

    dithering_ = picker(allDitherModes);
    dithering_->setObjectName(QStringLiteral("dithering"));
    onPicked<DitherMode>(dithering_, allDitherModes,
                         [this](DitherMode m) { view_.setDitherMode(m); });
    options->addWidget(pickerRow(QStringLiteral("&Dithering"), dithering_));

    // Created before the row, because its toggle sits in that row beside the button while the
    // controls themselves go below, across the full width.
    tone_ = new ToneControls(view_);
    // A negative spacing makes the layout take the style's own distance between controls.
    QHBoxLayout* dev = row(-1);
    dev->addWidget(tone_->toggle());
    dev->addStretch(1);
    auto* devButton = new QPushButton(QStringLiteral("Some Dev stu&ff..."));
    devButton->setObjectName(QStringLiteral("devButton"));
    devButton->setFont(systemFont(pickerCaptionSize));
    devButton->setAutoDefault(false);
    devButton->setToolTip(withShortcut(QStringLiteral("Show the template info"), infoKeys()));
    connect(devButton, &QPushButton::clicked, this, &MainWindow::showTemplateInfo);
    dev->addWidget(devButton);
    options->addLayout(dev);
    options->addWidget(tone_);

    box->addFullWidth(advancedOptions_);
    return box;
}

QWidget* MainWindow::generateBox() {
    auto* box = new GroupBox(QStringLiteral("Generate"), font(), 8, Qt::AlignHCenter);

    // The frame is taller than the button, 52 against a minimum of 40 before scaling, which leaves
    // room above and below while the button stays centred.
    auto* frame = new QWidget;
    frame->setFixedHeight(scaled(generateFrameHeight));
    QHBoxLayout* frameLayout = row(0);
    frame->setLayout(frameLayout);
    generate_ = new QPushButton(QStringLiteral("&Generate Package"));
    generate_->setObjectName(QStringLiteral("generateButton"));
    generate_->setFont(semibold(generateTitleSize));
    generate_->setMinimumSize(scaled(generateMinimumSize.width()),
                              scaled(generateMinimumSize.height()));
    generate_->setDefault(true);
    generate_->setStyleSheet(prominentButtonStyle(palette()));
    generate_->setAccessibleDescription(
        QStringLiteral("Builds the package and asks where to save it"));
    generate_->setToolTip(
        withShortcut(QStringLiteral("Build the package and save it"), generateKeys()));
    connect(generate_, &QPushButton::clicked, this, &MainWindow::generatePackage);
    frameLayout->addWidget(generate_, 0, Qt::AlignCenter);
    box->addFullWidth(frame);

    QLabel* hint =
        secondaryLabel(QStringLiteral("Press the button to generate package."), captionSize);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    box->addFullWidth(hint);
    return box;
}

// The status line stands outside the scroll area, so it stays in view when the columns scroll.
// statusArea_ keeps the outer widget, margins included, because the geometry code subtracts its
// height from the window's.
QWidget* MainWindow::statusBar() {
    auto* outer = new QWidget;
    statusArea_ = outer;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(sideMargin, 0, sideMargin, outerMargin);

    auto* panel = new StatusPanel;
    panel->setObjectName(QStringLiteral("statusBar"));
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(statusPaddingX, statusPaddingY, statusPaddingX, statusPaddingY);
    layout->setSpacing(statusSpacing);

    statusIcon_ = new QLabel;
    statusIcon_->setObjectName(QStringLiteral("statusIcon"));
    statusIcon_->setFixedSize(statusIconSize, statusIconSize);
    statusIcon_->setAccessibleDescription(QStringLiteral("Status level"));
    layout->addWidget(statusIcon_);
    statusText_ = new ElidedLabel;
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setFont(systemFont(statusTextSize));
    // Takes the spare width and is elided when that runs short, so a long message pushes neither
    // the indicator nor the button out of the window.
    layout->addWidget(statusText_, 1);
    imageIndicator_ = secondaryLabel({}, captionSize);
    imageIndicator_->setObjectName(QStringLiteral("imageIndicator"));
    layout->addWidget(imageIndicator_);
    // Beyond the window's own controls, so it sits where it takes no room from them.
    sendToNewton_ = new QToolButton;
    sendToNewton_->setText(QStringLiteral("&Send to Newton\u2026"));
    sendToNewton_->setObjectName(QStringLiteral("sendToNewtonButton"));
    sendToNewton_->setFont(systemFont(captionSize));
    // Framed as a button, with the least padding a frame needs.
    sendToNewton_->setStyleSheet(QStringLiteral(
        "QToolButton { border: 1px solid palette(mid); border-radius: 3px; padding: 0px 6px;"
        " background: palette(button); color: palette(button-text); }"
        "QToolButton:hover { background: palette(light); }"
        "QToolButton:pressed { background: palette(midlight); }"
        "QToolButton:focus { border: 1px solid palette(highlight); }"));
    // The lambda drops the checked flag that clicked carries and calls with no path, which makes
    // openSendDialog take the package saved last.
    connect(sendToNewton_, &QToolButton::clicked, this, [this] { openSendDialog(); });
    layout->addWidget(sendToNewton_);

    outerLayout->addWidget(panel);
    return outer;
}

// Writes the whole state of the view into the widgets, whatever has changed. It can run at any
// time and as often as needed, since setText, setCurrentIndex and setChecked do not send the
// signals this window listens to for user input.
void MainWindow::refresh() {
    const bool hasPicture = view_.selectedImage().has_value();
    const QUrl url = view_.selectedImageURL();
    selectedFile_->setText(url.isEmpty() ? QStringLiteral("None") : url.fileName());
    // An empty palette makes the label inherit its colours again, so what was set for "None" does
    // not stay once a file is selected.
    selectedFile_->setPalette(QPalette());
    if (url.isEmpty())
        makeSecondary(selectedFile_);

    const BackdropOrientation orientation = view_.orientation();
    orientations_->button(indexOf(allOrientations, orientation))->setChecked(true);
    targetSize_->setText(sizeText(targetBitmapSize(orientation)));

    const QString name = view_.packageName();
    // setText moves the cursor to the end and clears the undo history, so a field that already has
    // the name is left alone.
    if (packageName_->text() != name)
        packageName_->setText(name);
    // Capped at the bar's range, because a progress bar ignores a value outside it. A stored name
    // of 15 characters with a limit of 12 reads as 12/12.
    const int count = static_cast<int>(
        std::min<std::size_t>(NewtonPkgPatcher::characterCount(name.toStdString()),
                              static_cast<std::size_t>(ContentView::displayNameMaxChars)));
    nameFraction_->setValue(count);
    nameCounter_->setText(QStringLiteral("%1/%2").arg(count).arg(ContentView::displayNameMaxChars));
    setAccessibleNameIfChanged(
        nameCounter_,
        QStringLiteral("%1 of %2 characters").arg(count).arg(ContentView::displayNameMaxChars));

    const bool open = view_.advancedOpen();
    advancedToggle_->setOpen(open);
    advancedOptions_->setVisible(open);
    invertGrayscale_->setCurrentIndex(indexOf(allOnOff, view_.invertGrayscale()));
    swapNibbles_->setCurrentIndex(indexOf(allOnOff, view_.swapNibbles()));
    dithering_->setCurrentIndex(indexOf(allDitherModes, view_.ditherMode()));

    // Usability is asked of the naming rules and not judged by length, and the one answer drives
    // the hint, the field's description and the generate button, so they agree.
    const bool usableName = PackageNaming::isUsableName(name.toStdString());
    nameHint_->setVisible(!usableName);
    setAccessibleDescriptionIfChanged(packageName_,
                                      usableName ? nameRule : nameRule + ". " + nameHint_->text());

    tone_->refresh();
    preview_->refresh();
    generate_->setEnabled(hasPicture && usableName);
    // The action holds the keyboard shortcuts, which would still run with a disabled button if it
    // were not switched along with it.
    generateAction_->setEnabled(generate_->isEnabled());
    const QString saved = view_.savedPackagePath();
    // An empty path means that no package has been saved yet, and the tooltip then names none.
    sendToNewton_->setToolTip(
        saved.isEmpty()
            ? QStringLiteral("Install a package on a Newton.")
            : QStringLiteral("Install %1 on a Newton.").arg(QDir::toNativeSeparators(saved)));

    // The level reaches the eye as an icon; its name goes to assistive technology on both the icon
    // and the text, so it does not depend on colour or shape.
    const StatusLevel level = view_.statusLevel();
    statusIcon_->setPixmap(
        statusIcons_[static_cast<std::size_t>(level)].pixmap(statusIconSize, statusIconSize));
    setAccessibleNameIfChanged(statusIcon_, levelName(level));
    setAccessibleDescriptionIfChanged(statusText_, levelName(level));
    statusText_->setText(view_.statusText()); // a changed text is announced
    imageIndicator_->setText(hasPicture ? QStringLiteral("Image: OK")
                                        : QStringLiteral("Image: missing"));
}

// A screen reader hears every report, a repeated one too, as from a live region: Qt tells it
// of a changed text itself, and of an unchanged one here.
void MainWindow::announceStatus() {
    // Compared before the text is replaced: afterwards the two would always match, and a new
    // report would be announced a second time.
    const bool repeated = statusText_->text() == view_.statusText();
    statusText_->setText(view_.statusText());
    if (repeated) {
        QAccessibleEvent said(statusText_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&said);
    }
}

// An empty path means the last saved package, which may itself be empty. The dialog is not waited
// for: it deletes itself on closing, so nothing here keeps its pointer, and its outcome reaches
// the status line through the view.
void MainWindow::openSendDialog(const QString& path) {
    auto* dialog = new SendDialog(path.isEmpty() ? view_.savedPackagePath() : path,
                                  availableConnections(), view_.settingsStore(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &SendDialog::outcome, &view_, &ContentView::setStatus);
    dialog->open(); // window-modal, and the event loop keeps running
}

// Brings the sheet in line with the view's flag and does nothing when they already agree, so
// repeated signals neither open a second sheet nor close one twice over.
void MainWindow::refreshSheet() {
    if (view_.showTemplateSheet() && !sheet_) {
        sheet_ = new TemplateInfoSheet(view_.templateReport(), this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        // However the sheet is closed, the flag has to end up false, or it could not be opened
        // again. When clearing the flag is what closed it, the check finds nothing left to do,
        // which ends the round between flag and sheet.
        connect(sheet_, &QDialog::finished, this, [this] {
            if (view_.showTemplateSheet())
                view_.setShowTemplateSheet(false);
        });
        sheet_->open();
    } else if (!view_.showTemplateSheet() && sheet_) {
        sheet_->reject();
    }
}

// The desktop theme's icon comes first and the bundled picture is the fallback. Being static, it
// also serves the application before any window exists.
QIcon MainWindow::icon() {
    return QIcon::fromTheme(QStringLiteral("kestrelbay"),
                            QIcon(QStringLiteral(":/icons/kestrelbay.png")));
}

// Qt's standard keys where there is one.
void MainWindow::addShortcuts() {
    // The action belongs to the window and has to be added to it as well: an action that is on no
    // widget does not react to its keys. The window context makes them work wherever the focus is
    // inside the window.
    auto add = [this](const QList<QKeySequence>& keys, auto run) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, run);
        addAction(action);
        return action;
    };
    add(openKeys(), &MainWindow::uploadImage);
    // Kept, unlike the others, because refresh has to disable it together with the button.
    generateAction_ = add(generateKeys(), &MainWindow::generatePackage);
    add(infoKeys(), &MainWindow::showTemplateInfo);
    add(standardKeys(QKeySequence::Close, Qt::CTRL | Qt::Key_W), &QWidget::close);
    // Quitting closes the windows instead of ending the event loop directly, so each gets its
    // close event.
    add(standardKeys(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q), &QApplication::closeAllWindows);
}

void MainWindow::uploadImage() {
    PictureInput::uploadImage(view_, *openDialog_);
}

void MainWindow::generatePackage() {
    // A named object, so the wait cursor lasts until the function returns, whichever way it does;
    // an unnamed one would be gone before the work starts.
    const OverrideCursor busy(Qt::WaitCursor);
    view_.generatePackage();
}

void MainWindow::showTemplateInfo() {
    TemplateInfo::showTemplateInfo(view_);
}

// At its default size the window leaves the right column some room below its boxes. That room
// stays there, so the preview keeps its size at the default; what the window gains beyond it
// goes to the preview, and what it lacks is taken from the room first. It is measured when the
// column is laid out again, once the boxes inside it have settled their own sizes.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter just watches: the event is passed on to the base class and still reaches its
    // widget. A column's layout request covers changes within it, such as options unfolding; the
    // scroll area's resize covers changes of the window.
    const bool column = watched == leftColumn_ || watched == rightColumn_;
    if ((column && event->type() == QEvent::LayoutRequest) ||
        (watched == scroller_ && event->type() == QEvent::Resize))
        arrangeColumns();
    return QWidget::eventFilter(watched, event);
}

namespace {

// A column's least size, its wrapped texts counted at its narrowest width.
QSize leastSize(const QWidget& column) {
    QSize size = column.minimumSizeHint();
    const QLayout* layout = column.layout();
    // Wrapped text grows taller as it gets narrower, and minimumSizeHint need not count that. The
    // height is therefore asked for at the very width returned here. The column must have a
    // layout.
    if (layout->hasHeightForWidth())
        size.setHeight(std::max(size.height(), layout->minimumHeightForWidth(size.width())));
    return size;
}

} // namespace

// The room the columns ask for in both arrangements. Columns of 400 and 500 need 400 + 12 + 500 =
// 912 plus the side margins next to each other, and 500 plus the margins when stacked. Heights of
// 300 and 450 need 12 + 450 = 462 side by side.
MainWindow::ColumnNeeds MainWindow::columnNeeds() const {
    const QSize left = leastSize(*leftColumn_);
    const QSize right = leastSize(*rightColumn_);
    const int margins = 2 * sideMargin;
    return {margins + left.width() + columnSpacing + right.width(),
            margins + std::max(left.width(), right.width()),
            outerMargin + std::max(left.height(), right.height())};
}

// As narrow as one column with the scroll bar beside it, as tall as the columns side by side.
QSize MainWindow::smallestColumns() const {
    // Both figures are minimums of different arrangements: at this width the columns are stacked
    // and scroll, so the height does not have to hold their sum.
    const ColumnNeeds needs = columnNeeds();
    return {needs.stackedWidth + scrollBarExtent(), needs.sideBySideHeight};
}

int MainWindow::scrollBarExtent() const {
    return scroller_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
}

// Side by side where the width holds both columns (and the scroll bar, where they are taller
// than the view), one above the other where not. Side by side, the preview gives way so that
// "Generate Package" below it stays in view; one above the other, it is held to the view.
void MainWindow::arrangeColumns() {
    const ColumnNeeds needs = columnNeeds();
    const QSize view = scroller_->size();
    // Judged by the height for side by side, since that is the arrangement being tested. With 924
    // needed and a scroll bar of 15, a view 930 wide holds both columns while it is tall enough,
    // but a lower one needs 939.
    const bool scrolls = view.height() < needs.sideBySideHeight;
    const bool sideBySide =
        view.width() >= needs.sideBySideWidth + (scrolls ? scrollBarExtent() : 0);
    const auto direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (columns_->direction() != direction)
        columns_->setDirection(direction);
    // The height limit makes the preview shrink before the button is pushed out of view, but it
    // never goes below what the column needs. A view of 600 gives 588; a column needing 620 keeps
    // 620 and the area scrolls. Stacked, the limit is lifted again.
    const int columnRoom = view.height() - outerMargin;
    rightColumn_->setMaximumHeight(
        sideBySide ? std::max(columnRoom, leastSize(*rightColumn_).height()) : QWIDGETSIZE_MAX);
    preview_->setHeightLimit(view.height());
    // Last, because it reads the direction that was just chosen.
    keepDefaultSlack();
}

void MainWindow::keepDefaultSlack() {
    QLayout* layout = rightColumn_->layout();
    // The present slack is taken off again, so the measure covers the boxes alone; otherwise each
    // pass would count the result of the one before.
    const int withoutSlack =
        layout->heightForWidth(rightColumnWidth) - rightSlack_->sizeHint().height();
    // What the default window leaves for the column, whatever the size now. With a default height
    // of 700 and a status bar of 40 that is 700 - 12 - 40 = 648: boxes of 600 get a slack of 48,
    // boxes of 660 get none.
    const int room = defaultSize.height() - outerMargin - statusArea_->sizeHint().height();
    const bool sideBySide = columns_->direction() == QBoxLayout::LeftToRight;
    const int slack = sideBySide ? std::max(0, room - withoutSlack) : 0;
    // Ends the cycle: a new slack invalidates the layout, the layout request comes back through
    // eventFilter and arrangeColumns, and the second time the value is the same.
    if (slack == rightSlack_->sizeHint().height())
        return;
    rightSlack_->changeSize(0, slack, QSizePolicy::Minimum, QSizePolicy::Preferred);
    // A spacer does not tell its layout that it has changed, so without this the old size would
    // stay in use.
    layout->invalidate();
}

// Runs several times: from the constructor, after the first showing, on another screen and when
// the frame changes. The first run picks the opening size; later ones keep the present size and
// cut it down where the screen has less room.
void MainWindow::fitToScreen() {
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    QSize room = screen->availableGeometry().size();
    // Before the native window exists there is no frame to measure, so the constructor's run
    // reckons with the whole available area. The frame used is remembered for moveEvent to compare
    // with.
    if (const QWindow* window = windowHandle()) {
        const QMargins frame = window->frameMargins();
        room -= QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
        fittedFrame_ = frame;
    }
    // The status bar keeps its height outside the scroll area, so the columns are limited to what
    // is left.
    const QSize view = room - QSize(0, statusArea_->minimumSizeHint().height());
    scroller_->setLimit(view);
    layout()->activate(); // applies the minimum size the layout now needs

    QSize wanted = sized_ ? size() : defaultSize.expandedTo(minimumSize());
    // Opening where the columns scroll, it makes room for the scroll bar beside them.
    const ColumnNeeds needs = columnNeeds();
    // A default width that just holds both columns would become too narrow once the scroll bar
    // takes its share, and arrangeColumns would stack them. The screen's room still has the last
    // word below.
    if (!sized_ && view.height() < needs.sideBySideHeight)
        wanted.setWidth(std::max(wanted.width(), needs.sideBySideWidth + scrollBarExtent()));
    sized_ = true;
    resize(wanted.boundedTo(room));
    // Called directly as well, because a resize to the present size sends no resize event while
    // the limits may have changed.
    arrangeColumns();
}

// The window-shown rule runs once, when the window first comes on screen; restoring it from
// the dock or another desktop shows it again without restoring anything.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Past this line things happen once per window: connecting screenChanged again at each showing
    // would run fitToScreen several times for one change.
    if (shown_)
        return;
    shown_ = true;
    view_.windowShown();
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, &MainWindow::fitToScreen);
    // The window manager's frame is known only once the window is on screen.
    QTimer::singleShot(0, this, &MainWindow::fitToScreen);
}

// A window manager may frame the window only after it is first shown, and the frame takes room
// from the screen too; the window manager's placing it says that the frame is there. A maximised
// or full-screen window has the size the window manager gives it.
void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Comparing with the frame used last keeps this from repeating: fitToScreen stores the new
    // frame, so a move that its own resize causes finds no difference. Before the first showing
    // there is no frame worth fitting to.
    const QWindow* window = windowHandle();
    const bool managedSize = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (shown_ && window && !managedSize && window->frameMargins() != fittedFrame_)
        fitToScreen();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The answer on entering is the same as during the move, so both use one test. A drag ignored
    // on entering would not be followed any further.
    dragMoveEvent(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    // Asks just whether a file is being dragged, not whether it is usable, so packages and
    // pictures both pass; dropEvent tells them apart.
    if (PictureInput::droppedFileUrl(*event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QUrl> url = PictureInput::droppedFileUrl(*event->mimeData());
    // Packages are looked for first, so that one is never handed to the picture loader. The path
    // is copied into the timer's lambda because the event and its data do not outlast this call.
    if (url && isPackageFile(url->toLocalFile())) {
        acceptAsCopy(event);
        // Once the drop has ended, so the file manager is not kept waiting on the dialog.
        QTimer::singleShot(0, this, [this, path = url->toLocalFile()] { openSendDialog(path); });
    } else if (PictureInput::handleDrop(view_, *event->mimeData())) {
        acceptAsCopy(event);
    } else {
        // Ignoring the event tells the source that nothing was taken.
        event->ignore();
    }
}

} // namespace kestrelbay
