#pragma once

#include "core/Types.h"

#include <functional>
#include <string>
#include <string_view>

// The developer report on a template already read: what its text fields hold, the target
// bitmap, the package name in both forms and the current advanced options. Plain C++, for the
// window, the command line and the web page.
namespace kestrelbay::TemplateInfo {

inline constexpr std::string_view domain = "TemplateInfo";
inline constexpr std::string_view reportTitle = "Template info";
inline constexpr std::string_view installerMarkersText =
    R"(UTF-16BE "drds\0" to ASCII "bookBuilt with Newton Press")";
inline constexpr std::string_view symbolForSpace = "\u2420";

// The settings the report shows, as stored.
struct ReportInputs {
    BackdropOrientation orientation = BackdropOrientation::vertical;
    std::string displayNameStored;
    bool invertGrayscaleStored = true;
    bool swapNibblesStored = false;
    std::string ditherModeRawStored;
};

struct TemplateReport {
    TemplateInfoReport report;
    TemplateCaps caps; // measured, with no minimum applied
};

// Measures the template of the inputs' orientation. Throws DomainError("TemplateInfo", 2 or 3)
// when its installer-name area or title placeholder is missing. `identifierSuffix` goes into
// the identifier example, and each row takes its id from `newItemId`.
TemplateReport reportOnTemplate(const ReportInputs& inputs, const ByteBuffer& package,
                                const std::string& identifierSuffix,
                                const std::function<std::string()>& newItemId);

} // namespace kestrelbay::TemplateInfo
