#include "SyntheticTemplate.h"

#include "template-builder/BackdropBook.h"
#include "template-builder/NewtonObjects.h"

#include <QFile>
#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kestrelbay::fixtures {
namespace {

void append(ByteBuffer& out, const ByteBuffer& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendRepeated(ByteBuffer& out, std::size_t count, std::uint8_t value) {
    std::fill_n(std::back_inserter(out), count, value);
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

void put32(ByteBuffer& out, std::size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The text fields and the bitmap stream, with separators between them. They begin with more
// zeros than a one-byte record count can skip, and a count is never 0, so no chain of records
// runs from the directory into the stream.
ByteBuffer standInContents(const TemplateParts& parts) {
    constexpr std::uint8_t separator = 0x11;
    constexpr std::size_t chainBreak = 256;
    ByteBuffer out(chainBreak, 0x00);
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
    return out;
}

// A package the reader accepts, whose one part holds `contents` as a binary object: whole as a
// package, but no backdrop book.
ByteBuffer packageAround(const ByteBuffer& contents, bool wholePackage) {
    using namespace NewtonObjects;
    constexpr std::size_t headerSize = 0x34;
    constexpr std::size_t partEntrySize = 0x20;
    const ByteBuffer name = utf16Terminated("Stand-in");
    const std::size_t directorySize = (headerSize + partEntrySize + name.size() + 7) / 8 * 8;
    PartWriter part = beginPart(static_cast<std::uint32_t>(directorySize), 0x00);
    const Ref data = binary(part, symbol(part, "standIn"), contents);
    setPartFrame(part, frame(part, {{"data", data}}));

    ByteBuffer out;
    for (const char c : std::string_view("package0xxxx"))
        out.push_back(static_cast<std::uint8_t>(c));
    put32(out, 0);           // flags
    put32(out, 1);           // version
    put32(out, 0);           // copyright: none
    put32(out, name.size()); // name: offset 0 in the data area, its length
    const std::size_t size = directorySize + part.bytes.size() + (wholePackage ? 0 : 1);
    put32(out, size); // the whole file, one byte more when cut short
    put32(out, 0);    // creation date
    put32(out, 0);    // reserved
    put32(out, 0);    // reserved
    put32(out, directorySize);
    put32(out, 1); // one part
    put32(out, 0); // at the directory's end
    put32(out, part.bytes.size());
    put32(out, part.bytes.size());
    for (const char c : std::string_view("book"))
        out.push_back(static_cast<std::uint8_t>(c));
    put32(out, 0);
    put32(out, 1); // kNOSPart
    put32(out, 0); // no part info
    put32(out, 0);
    append(out, name);
    out.resize(directorySize, 0x00);
    append(out, part.bytes);
    return out;
}

bool wholeBackdrop(const TemplateParts& parts) {
    return parts.title && parts.titleFillBytes == 0 && parts.installerArea &&
           parts.installerAreaBytes == TemplateParts{}.installerAreaBytes && parts.identifier &&
           parts.bitmapStream && parts.rowSlotBytes == 0 && parts.wholePackage;
}

} // namespace

ByteBuffer syntheticTemplate(const TemplateParts& parts) {
    if (wholeBackdrop(parts))
        return TemplateBuilder::templatePackage(parts.orientation);
    return packageAround(standInContents(parts), parts.wholePackage);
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
