#pragma once

#include "app/ContentView.h"
#include "app/PictureInput.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class QAction;
class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QToolButton;

namespace kestrelbay {

class ElidedLabel;
class FoldToggle;
class FittingScrollArea;
class PreviewPane;
class TemplateInfoSheet;
class ToneControls;

// The main window: two columns of group boxes above a status bar. It keeps no state of its
// own: every control writes through the window state and everything shown is redrawn from it
// whenever it signals a change. A picture dropped anywhere on it is loaded, a package dropped on
// it opens "Send to Newton…" with that package.
//
// It opens at its default size where the screen has room and never smaller than its layout
// needs; extra room goes to the preview. Where the window is shorter than its columns, they
// scroll while the status bar stays in view, and the preview gives way so that it and
// "Generate Package" stay in view together; where it is too narrow for them side by side they
// stand one above the other, and the preview is never taller than the view. It can be made as
// narrow as one column.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{800, 590};
    // The columns and the status bar are laid out 812 wide and centred in the default width,
    // so 6 of the 12 outer margin lie beyond each side.
    static constexpr int contentWidth = 812;
    static constexpr int leftColumnWidth = 500;
    static constexpr int rightColumnWidth = 276;

    // Without an open dialog the desktop's file dialog is used.
    explicit MainWindow(ContentView& view,
                        std::shared_ptr<PictureInput::OpenDialog> openDialog = nullptr,
                        QWidget* parent = nullptr);

    // The installed theme's "kestrelbay" icon, or the one the program carries.
    static QIcon icon();

    // Holds the window within the room its screen offers; the first call also gives it its
    // opening size.
    void fitToScreen();

    // "Send to Newton…" with the package at `path`, or with the last one saved when it is empty.
    void openSendDialog(const QString& path = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* columns();
    QWidget* leftColumn();
    QWidget* rightColumn();
    QWidget* pictureSourceBox();
    QWidget* orientationBox();
    QWidget* packageNameBox();
    QWidget* advancedBox();
    QWidget* pickerRow(const QString& caption, QComboBox* picker);
    QWidget* generateBox();
    QWidget* statusBar();

    void addShortcuts();
    void uploadImage();
    void generatePackage();
    void showTemplateInfo();

    void refresh();
    void announceStatus();
    void refreshSheet();
    void keepDefaultSlack();
    struct ColumnNeeds {
        int sideBySideWidth;
        int stackedWidth;
        int sideBySideHeight;
    };
    ColumnNeeds columnNeeds() const;
    QSize smallestColumns() const;
    int scrollBarExtent() const;
    void arrangeColumns();

    ContentView& view_;
    std::shared_ptr<PictureInput::OpenDialog> openDialog_;
    std::array<QIcon, 3> statusIcons_;
    bool sized_ = false;
    QMargins fittedFrame_; // the window manager's frame that the size was last fitted with
    bool shown_ = false;

    FittingScrollArea* scroller_ = nullptr;
    QWidget* statusArea_ = nullptr;
    QBoxLayout* columns_ = nullptr;
    QWidget* leftColumn_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    QSpacerItem* rightSlack_ = nullptr;
    ElidedLabel* selectedFile_ = nullptr;
    QButtonGroup* orientations_ = nullptr;
    QLabel* targetSize_ = nullptr;
    QLineEdit* packageName_ = nullptr;
    QProgressBar* nameFraction_ = nullptr;
    QLabel* nameCounter_ = nullptr;
    ElidedLabel* nameHint_ = nullptr; // shown while the name gives no title
    FoldToggle* advancedToggle_ = nullptr;
    QWidget* advancedOptions_ = nullptr;
    QComboBox* invertGrayscale_ = nullptr;
    QComboBox* swapNibbles_ = nullptr;
    QComboBox* dithering_ = nullptr;
    ToneControls* tone_ = nullptr;
    PreviewPane* preview_ = nullptr;
    QPushButton* generate_ = nullptr;
    QAction* generateAction_ = nullptr;
    QToolButton* sendToNewton_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    ElidedLabel* statusText_ = nullptr;
    QLabel* imageIndicator_ = nullptr;
    QPointer<TemplateInfoSheet> sheet_;
};

} // namespace kestrelbay
