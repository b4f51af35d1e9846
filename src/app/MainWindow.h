#pragma once

#include "app/ContentView.h"
#include "app/PictureInput.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kestrelbay {

class ElidedLabel;
class FinalCropPreview;
class TemplateInfoSheet;

// The main window: two columns of group boxes above a status bar, in a fixed frame. It keeps
// no state of its own: every control writes through the window state and everything shown is
// redrawn from it whenever it signals a change. A file dropped anywhere on it is loaded.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize fixedSize{800, 590};
    static constexpr int contentWidth = 812; // wider than the frame, centred: 6 beyond each side
    static constexpr int leftColumnWidth = 500;
    static constexpr int rightColumnWidth = 276;

    // Without an open dialog the desktop's file dialog is used.
    explicit MainWindow(ContentView& view,
                        std::shared_ptr<PictureInput::OpenDialog> openDialog = nullptr,
                        QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* leftColumn();
    QWidget* rightColumn();
    QWidget* pictureSourceBox();
    QWidget* orientationBox();
    QWidget* packageNameBox();
    QWidget* advancedBox();
    QWidget* pickerRow(const QString& caption, QComboBox* picker);
    QWidget* generateBox();
    QWidget* statusBar();

    void refresh();
    void refreshSheet();

    ContentView& view_;
    std::shared_ptr<PictureInput::OpenDialog> openDialog_;
    std::array<QIcon, 3> statusIcons_;

    ElidedLabel* selectedFile_ = nullptr;
    QButtonGroup* orientations_ = nullptr;
    QLabel* targetSize_ = nullptr;
    QLineEdit* packageName_ = nullptr;
    QProgressBar* nameFraction_ = nullptr;
    QLabel* nameCounter_ = nullptr;
    QToolButton* advancedToggle_ = nullptr;
    QWidget* advancedOptions_ = nullptr;
    QComboBox* invertGrayscale_ = nullptr;
    QComboBox* swapNibbles_ = nullptr;
    QComboBox* dithering_ = nullptr;
    FinalCropPreview* preview_ = nullptr;
    QPushButton* generate_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    ElidedLabel* statusText_ = nullptr;
    QLabel* imageIndicator_ = nullptr;
    QPointer<TemplateInfoSheet> sheet_;
};

} // namespace kestrelbay
