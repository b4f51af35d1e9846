#pragma once

#include "generation/PackageGeneration.h"

#include <QPointer>
#include <QWidget>

class QFileDialog;

namespace kestrelbay {

// The desktop's save dialog, run modally over `parent`: one allowed type, the proposed name
// filled in, new folders allowed.
class SavePanel final : public PackageGeneration::SaveDestinationChooser {
public:
    explicit SavePanel(QWidget* parent = nullptr) : parent_(parent) {}
    QString chooseSaveDestination(const QString& proposedFileName) override;

private:
    QPointer<QWidget> parent_;
};

inline const QString packageNameFilter = QStringLiteral("Newton package (*.pkg)");

void configureSaveDialog(QFileDialog& dialog, const QString& proposedFileName);

} // namespace kestrelbay
