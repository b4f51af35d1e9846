#pragma once

#include "app/RememberedFolder.h"
#include "generation/PackageGeneration.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QFileDialog;

namespace kestrelbay {

// The desktop's save dialog, run modally over `parent`: one allowed type, the proposed name
// filled in, new folders allowed. The chosen name always ends in ".pkg", and replacing an
// existing file of that final name is asked about first. With a remembered folder it starts
// in the folder of the last package saved through it.
class SavePanel final : public PackageGeneration::SaveDestinationChooser {
public:
    explicit SavePanel(QWidget* parent = nullptr,
                       std::shared_ptr<RememberedFolder> folder = nullptr)
        : parent_(parent), folder_(std::move(folder)) {}
    QString chooseSaveDestination(const QString& proposedFileName) override;
    void packageSaved(const QString& path) override;

private:
    bool mayReplace(const QString& path) const;

    QPointer<QWidget> parent_;
    std::shared_ptr<RememberedFolder> folder_;
};

inline const QString packageNameFilter = QStringLiteral("Newton package (*.pkg)");

void configureSaveDialog(QFileDialog& dialog, const QString& proposedFileName);

// The chosen path with ".pkg" appended unless it ends in it already, in any case.
QString withPackageSuffix(const QString& path);

} // namespace kestrelbay
