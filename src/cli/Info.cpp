/*
 * Prints a report on the chosen template under the given settings, followed by the tone and crop
 * options that differ from their defaults. runInfo cuts the name, picks the template source and
 * has buildTemplateReport do the reading, then adds the rows from adjustmentRows. Results go to
 * standard output, and errors and the name warning to standard error.
 */
#include "cli/Commands.h"
#include "generation/TemplateSources.h"
#include "inspect/TemplateReport.h"

namespace kestrelbay::CommandLine {
namespace {

// Six significant digits without trailing zeros: 1.50 prints as "1.5" and 0.33333333 as
// "0.333333".
QString number(double value) {
    return QString::number(value, 'g', 6);
}

// One "name: value" row for each tone or crop option away from its default, in option order.
QStringList adjustmentRows(const Settings& settings) {
    const ToneSettings& tone = settings.tone;
    const CropPlacement& placement = settings.placement;
    // Default-constructed values serve as the reference, so a changed default in the structs needs
    // no change here. Exact comparison works because an option left alone keeps the very same
    // value.
    const ToneSettings noTone;
    const CropPlacement noPlacement;
    QStringList rows;
    if (tone.brightness != noTone.brightness)
        rows << QStringLiteral("Advanced: Brightness: %1").arg(tone.brightness);
    if (tone.contrast != noTone.contrast)
        rows << QStringLiteral("Advanced: Contrast: %1").arg(tone.contrast);
    if (tone.gamma != noTone.gamma)
        rows << QStringLiteral("Advanced: Gamma: ") + number(tone.gamma);
    if (tone.autoLevels != noTone.autoLevels)
        rows << QStringLiteral("Advanced: Auto levels: On");
    // The two coordinates share one row: moving either prints both.
    if (placement.focusX != noPlacement.focusX || placement.focusY != noPlacement.focusY)
        rows << QStringLiteral("Crop: Focus: ") + number(placement.focusX) + ',' +
                    number(placement.focusY);
    if (placement.zoom != noPlacement.zoom)
        rows << QStringLiteral("Crop: Zoom: ") + number(placement.zoom);
    return rows;
}

} // namespace

ExitStatus runInfo(const InfoCommand& command) {
    const Settings& settings = command.settings;
    // Building the inputs may already print the trimming warning, ahead of the report.
    const TemplateInfo::ReportInputs inputs{
        settings.orientation,
        applyPackageNameRule(settings.name).toStdString(),
        settings.invert,
        settings.swapNibbles,
        std::string(rawValue(settings.dither)),
    };
    const std::shared_ptr<const PackageGeneration::TemplateSource> templates =
        settings.templatePath
            ? std::make_shared<PackageGeneration::TemplateFile>(*settings.templatePath)
            : PackageGeneration::bundledTemplates();
    try {
        // The report is complete before the first line is printed, so a failure while building it
        // leaves standard output empty.
        const TemplateInfo::TemplateReport built =
            TemplateInfo::buildTemplateReport(inputs, templates.get());
        printLine(stdout, QString::fromStdString(built.report.title));
        for (const TemplateInfoItem& item : built.report.items)
            printLine(stdout, QString::fromStdString(item.name + ": " + item.value));
        for (const QString& row : adjustmentRows(settings))
            printLine(stdout, row);
        return success;
    } catch (const std::exception& error) {
        printLine(stderr, QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
        return failure;
    }
}

} // namespace kestrelbay::CommandLine
