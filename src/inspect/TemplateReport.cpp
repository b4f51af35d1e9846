/*
 * Finds and reads the template of one orientation, then has reportOnTemplate describe it,
 * supplying the random parts: an identifier suffix and a UUID for each row.
 */
#include "inspect/TemplateReport.h"

#include "template/IdentifierGenerator.h"

#include <QUuid>

namespace kestrelbay::TemplateInfo {
namespace {

[[noreturn]] void fail(int code, const std::string& message) {
    throw DomainError(std::string(domain), code, message);
}

ByteBuffer readTemplate(BackdropOrientation orientation,
                        const PackageGeneration::TemplateSource* templates) {
    // A null source and a source that locates no file both end in code 1.
    const auto path = templates ? templates->locate(orientation) : std::nullopt;
    if (!path)
        fail(1, "Template not found in app bundle. Check Copy Bundle Resources.");
    return PackageGeneration::readTemplatePackage(*path);
}

} // namespace

TemplateReport buildTemplateReport(const ReportInputs& inputs,
                                   const PackageGeneration::TemplateSource* templates) {
    return reportOnTemplate(
        inputs, readTemplate(inputs.orientation, templates), randomIdentifierSuffix(),
        [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); });
}

} // namespace kestrelbay::TemplateInfo
