#pragma once

#include "core/Types.h"
#include "generation/PackageGeneration.h"

#include <string>
#include <string_view>

// The developer report on the template of one orientation: what its text fields hold, the
// target bitmap, the package name in both forms and the current advanced options.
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

// Reads the orientation's template from `templates` and measures it. Throws DomainError
// ("TemplateInfo", 1..3), ("TemplatePackage", 1) for a template that is not a whole package,
// as generation does, or the file read's own error.
TemplateReport buildTemplateReport(const ReportInputs& inputs,
                                   const PackageGeneration::TemplateSource* templates);

} // namespace kestrelbay::TemplateInfo
