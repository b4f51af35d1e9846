/*
 * Builds small template packages in memory and writes them to disk for tests. The parts are
 * appended in a fixed order: title, installer-name area, identifier text, then the optional bitmap
 * stream. Switching a part off in the shape leaves its bytes out and moves the later ones forward.
 */
#include "TemplateFixture.h"

#include "template/TemplateFields.h"
#include "template/TextTools.h"

#include <QFile>
#include <stdexcept>

namespace kestrelbay::testing {
namespace {

constexpr std::uint8_t filler = 0x11;

void append(ByteBuffer& out, const ByteBuffer& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Zero payloads: no chain can start inside them, so this stream is the only one.
void appendBitmapStream(ByteBuffer& out, BackdropOrientation orientation) {
    const BitmapSize size = targetBitmapSize(orientation);
    // The row length is stored in one byte: 160 + 2 = 162 or 218 + 2 = 220, both within 255.
    const auto slot = static_cast<std::uint8_t>(size.rowBytes() + 2);
    for (int row = 0; row < size.rowCount(); ++row) {
        out.push_back(slot);
        out.insert(out.end(), slot, 0x00);
    }
}

} // namespace

ByteBuffer templatePackage(const TemplateShape& shape) {
    using namespace NewtonPkgPatcher;
    ByteBuffer out(16, filler);
    if (shape.title) {
        append(out, utf16BETerminated(titlePlaceholder(shape.orientation)));
        out.insert(out.end(), static_cast<std::size_t>(shape.titleFillBytes), titleFill);
        // Ends the run of title fill, so the space after the title is exactly titleFillBytes long.
        out.push_back(filler);
    }
    if (shape.installerArea) {
        append(out, utf16BETerminated(installerStartText));
        out.insert(out.end(), static_cast<std::size_t>(shape.installerAreaBytes), installerFill);
        append(out, asciiBytes(installerEndText));
    }
    append(out, utf16BETerminated("A!:ABCDEFGHIJKL"));
    out.insert(out.end(), 8, filler);
    if (shape.bitmapStream)
        appendBitmapStream(out, shape.orientation);
    return out;
}

QString writeTemplate(const QString& folder, const TemplateShape& shape) {
    const QString path = folder + '/' + QString::fromUtf8(templateResourceName(shape.orientation)) +
                         '.' + QString::fromUtf8(templateExtension);
    const ByteBuffer bytes = templatePackage(shape);
    QFile file(path);
    const auto size = static_cast<qint64>(bytes.size());
    // A short write counts as a failure too, so a test never goes on with a truncated template.
    // The folder must already exist, as QFile does not create it.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), size) != size)
        throw std::runtime_error("cannot write " + path.toStdString());
    return path;
}

} // namespace kestrelbay::testing
