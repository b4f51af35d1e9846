/*
 * Turns the view's current settings into a template report and hands the result back to the view.
 * The report is built in full before the view is touched, so a failure while building leaves its
 * capacities, report and sheet as they were and changes only the status line.
 */
#include "app/ShowTemplateInfo.h"

#include "inspect/TemplateReport.h"

#include <QUuid>

namespace kestrelbay::TemplateInfo {
namespace {

ReportInputs reportInputs(const ContentView& view) {
    // The values are matched by position, so their order has to follow the fields of ReportInputs.
    return {view.orientation(), view.displayNameStored().toStdString(),
            view.invertGrayscaleStored(), view.swapNibblesStored(),
            view.ditherModeRawStored().toStdString()};
}

TemplateInfoItem item(const std::string& name, const QString& value) {
    // Each row gets a fresh random id, so rows with equal names stay distinct.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), name,
            value.toStdString()};
}

// The tone settings the picture is converted with, after the template's own rows.
void addToneRows(TemplateInfoReport& report, const ToneSettings& tone) {
    report.items.push_back(item("Advanced: Brightness", QString::number(tone.brightness)));
    report.items.push_back(item("Advanced: Contrast", QString::number(tone.contrast)));
    report.items.push_back(item("Advanced: Gamma", QString::number(tone.gamma, 'f', 2)));
    report.items.push_back(item("Advanced: Auto levels",
                                tone.autoLevels ? QStringLiteral("On") : QStringLiteral("Off")));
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
    // The rows must be added before the report is moved into the view below.
    addToneRows(built.report, view.toneSettings());
    view.setTemplateReport(std::move(built.report));
    view.setShowTemplateSheet(true);
    view.setStatus(StatusLevel::ok, QStringLiteral("Template info ready."));
}

} // namespace kestrelbay::TemplateInfo
