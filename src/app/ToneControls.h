#pragma once

#include "app/ContentView.h"

#include <QWidget>
#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QSlider;
class QToolButton;

namespace kestrelbay {

class FoldToggle;

// Brightness, contrast and gamma sliders, each with its value and a reset, and the "Auto levels"
// check box, bound to the tone settings of the window state. They fold away behind their own
// toggle, which the window places; they start open whenever a tone is away from its default,
// so a changed tone never goes unseen.
class ToneControls final : public QWidget {
    Q_OBJECT

public:
    static constexpr int gammaSteps = 100; // slider steps per unit of gamma

    explicit ToneControls(ContentView& view, QWidget* parent = nullptr);

    void refresh();

    FoldToggle* toggle() const { return toggle_; }

private:
    // One slider over a tone value, stored as a whole number of slider steps.
    struct Control {
        QString caption;
        int minimum;
        int maximum;
        std::function<int(const ToneSettings&)> get;
        std::function<void(ToneSettings&, int)> set;
        std::function<QString(int)> text;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        QToolButton* reset = nullptr;
    };
    void addControl(Control& control, int row, int column);
    static QString spoken(const Control& control, int value);

    ContentView& view_;
    std::array<Control, 3> controls_;
    QCheckBox* autoLevels_;
    FoldToggle* toggle_;
};

} // namespace kestrelbay
