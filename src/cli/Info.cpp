#include "cli/Commands.h"
#include "generation/TemplateSources.h"
#include "inspect/TemplateReport.h"

namespace kestrelbay::CommandLine {

ExitStatus runInfo(const InfoCommand& command) {
    const Settings& settings = command.settings;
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
        const TemplateInfo::TemplateReport built =
            TemplateInfo::buildTemplateReport(inputs, templates.get());
        printLine(stdout, QString::fromStdString(built.report.title));
        for (const TemplateInfoItem& item : built.report.items)
            printLine(stdout, QString::fromStdString(item.name + ": " + item.value));
        return success;
    } catch (const std::exception& error) {
        printLine(stderr, QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
        return failure;
    }
}

} // namespace kestrelbay::CommandLine
