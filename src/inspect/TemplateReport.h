#pragma once

#include "core/Types.h"
#include "generation/PackageGeneration.h"
#include "inspect/TemplateFacts.h"

#include <string>
#include <string_view>

// The developer report on the template of one orientation, read from its template source.
namespace kestrelbay::TemplateInfo {

// Reads the orientation's template from `templates` and measures it. Throws DomainError
// ("TemplateInfo", 1..3), ("TemplatePackage", 1) for a template that is not a whole package,
// as generation does, or the file read's own error.
TemplateReport buildTemplateReport(const ReportInputs& inputs,
                                   const PackageGeneration::TemplateSource* templates);

} // namespace kestrelbay::TemplateInfo
