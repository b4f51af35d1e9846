#include "SyntheticTemplate.h"

#include "template/PackageHeader.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace kestrelbay::fixtures {
namespace {

void append(ByteBuffer& out, const ByteBuffer& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendRepeated(ByteBuffer& out, std::size_t count, std::uint8_t value) {
    out.insert(out.end(), count, value);
}

// By default every slot holds the worst case of a packed row (rowBytes + 2), so any picture
// fits. The payload bytes are 0x00, which no record count can be, so no other chain competes.
void appendBitmapStream(ByteBuffer& out, BackdropOrientation orientation, int slotBytes) {
    const BitmapSize size = targetBitmapSize(orientation);
    const auto slot = static_cast<std::uint8_t>(slotBytes > 0 ? slotBytes : size.rowBytes() + 2);
    for (int row = 0; row < size.rowCount(); ++row) {
        out.push_back(slot);
        appendRepeated(out, slot, 0x00);
    }
}

} // namespace

ByteBuffer utf16(std::string_view ascii) {
    ByteBuffer out;
    for (char c : ascii) {
        out.push_back(0x00);
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

bool contains(const ByteBuffer& haystack, const ByteBuffer& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

namespace {

// The package header's signature, then zeros up to the fixed header's end; the total size
// at 0x1C is filled in once the package is complete.
ByteBuffer packageHeader() {
    const std::string_view signature = "package0";
    ByteBuffer header(NewtonPackage::headerLength, 0x00);
    std::copy(signature.begin(), signature.end(), header.begin());
    return header;
}

void recordPackageSize(ByteBuffer& package, std::size_t recordedSize) {
    constexpr std::size_t sizeOffset = 0x1C;
    const auto size = static_cast<std::uint32_t>(recordedSize);
    for (int i = 0; i < 4; ++i)
        package[sizeOffset + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
}

} // namespace

ByteBuffer syntheticTemplate(const TemplateParts& parts) {
    constexpr std::uint8_t separator = 0x11;
    ByteBuffer out = packageHeader();
    appendRepeated(out, 16, separator);
    if (parts.title) {
        append(out, utf16(titlePlaceholder(parts.orientation)));
        appendRepeated(out, 2, 0x00);
        appendRepeated(out, static_cast<std::size_t>(parts.titleFillBytes), 0xBA);
        out.push_back(separator);
    }
    if (parts.installerArea) {
        append(out, utf16("drds"));
        appendRepeated(out, 2, 0x00);
        appendRepeated(out, static_cast<std::size_t>(parts.installerAreaBytes), 0x00);
        const std::string_view endMarker = "bookBuilt with Newton Press";
        out.insert(out.end(), endMarker.begin(), endMarker.end());
    }
    if (parts.identifier) {
        append(out, utf16("A!:ABCDEFGHIJKL"));
        appendRepeated(out, 2, 0x00);
    }
    appendRepeated(out, 8, separator);
    if (parts.bitmapStream)
        appendBitmapStream(out, parts.orientation, parts.rowSlotBytes);
    recordPackageSize(out, out.size() + (parts.wholePackage ? 0 : 1));
    return out;
}

QString writeTemplate(const QString& folder, const TemplateParts& parts) {
    const QString path = folder + '/' + QString::fromUtf8(templateResourceName(parts.orientation)) +
                         '.' + QString::fromUtf8(templateExtension);
    writeFile(path, syntheticTemplate(parts));
    return path;
}

ByteBuffer readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray bytes = file.readAll();
    return ByteBuffer(bytes.begin(), bytes.end());
}

void writeFile(const QString& path, const ByteBuffer& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

QImage grayRamp(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int level = x * 255 / std::max(1, width - 1);
            image.setPixel(x, y, qRgb(level, level, level));
        }
    }
    return image;
}

} // namespace kestrelbay::fixtures
