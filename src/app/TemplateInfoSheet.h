#pragma once

#include "core/Types.h"

#include <QDialog>
#include <optional>

namespace kestrelbay {

// The window-modal sheet that shows a template report: the title, a scrolling list of
// name/value rows whose values can be selected, and "Close" (also Escape) at the bottom right.
// It keeps its own copy of the report.
class TemplateInfoSheet final : public QDialog {
    Q_OBJECT

public:
    // Where the screen has room; on a smaller one the rows scroll within what it offers.
    static constexpr QSize defaultSize{640, 440};

    explicit TemplateInfoSheet(const std::optional<TemplateInfoReport>& report,
                               QWidget* parent = nullptr);
};

} // namespace kestrelbay
