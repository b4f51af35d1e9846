#include "app/ShowTemplateInfo.h"

#include "inspect/TemplateReport.h"

namespace kestrelbay::TemplateInfo {
namespace {

ReportInputs reportInputs(const ContentView& view) {
    return {view.orientation(), view.displayNameStored().toStdString(),
            view.invertGrayscaleStored(), view.swapNibblesStored(),
            view.ditherModeRawStored().toStdString()};
}

} // namespace

void showTemplateInfo(ContentView& view) {
    TemplateReport built;
    try {
        built = buildTemplateReport(reportInputs(view), view.services().templates.get());
    } catch (const std::exception& error) {
        view.setStatus(StatusLevel::error,
                       QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
        return;
    }
    view.setCaps(built.caps);
    view.setTemplateReport(std::move(built.report));
    view.setShowTemplateSheet(true);
    view.setStatus(StatusLevel::ok, QStringLiteral("Template info ready."));
}

} // namespace kestrelbay::TemplateInfo
