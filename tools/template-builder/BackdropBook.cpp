#include "template-builder/BackdropBook.h"

#include "template-builder/NewtonObjects.h"
#include "template-builder/PlaceholderPicture.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace kestrelbay::TemplateBuilder {
namespace {

using namespace NewtonObjects;

constexpr std::string_view signature = "package0";
constexpr std::string_view reservedId = "xxxx";
constexpr std::uint32_t packageFlags = 0;
constexpr std::uint32_t packageVersion = 1;
constexpr std::uint32_t creationDate = 3786912000; // 2024-01-01 00:00, seconds since 1904
constexpr std::int32_t publicationDate = 63115200; // the same moment in minutes since 1904
constexpr std::size_t directoryHeaderSize = 0x34;
constexpr std::size_t partEntrySize = 0x20;
constexpr std::size_t dataAreaStart = directoryHeaderSize + partEntrySize; // one part
constexpr std::size_t directoryAlignment = 8;
constexpr std::string_view partType = "book";
constexpr std::uint32_t kNOSPart = 0x1;
constexpr std::uint32_t kNotifyFlag = 0x80;
constexpr std::string_view partInfo = "book"; // 4 ASCII bytes, no NUL
constexpr std::string_view copyrightText = "drds";
constexpr std::string_view directoryMessage = "Built with Newton Press"; // unreferenced

constexpr std::uint8_t objectFill = 0xBA;
constexpr std::int32_t bookVersion = 2;
constexpr std::string_view isbn = "A!:ABCDEFGHIJKL";
constexpr std::string_view author = "Kestrelbay";
constexpr std::string_view bookCopyright = "Kestrelbay";
constexpr std::string_view browserName = "Contents";
constexpr std::int32_t columnWidth = 12;
constexpr std::int32_t templateFlags = 8;
constexpr int widestPage = 434;

// The title field runs from the placeholder over the 0xBA bytes behind its NUL. Padding the
// title strings with zeros ends the field at the string object's own end, so any title
// written there keeps its NUL inside the object.
constexpr std::uint8_t titlePadding = 0x00;

void put16(ByteBuffer& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put32(ByteBuffer& out, std::size_t value) {
    put16(out, (value >> 16) & 0xFFFF);
    put16(out, value & 0xFFFF);
}

void putAscii(ByteBuffer& out, std::string_view text) {
    std::copy(text.begin(), text.end(), std::back_inserter(out));
}

// InfoRef: offset into the directory's data area and length, one UShort each.
void putInfoRef(ByteBuffer& out, std::size_t offset, std::size_t length) {
    if (offset > 0xFFFF || length > 0xFFFF) {
        throw std::length_error("InfoRef outside 16 bits");
    }
    put16(out, offset);
    put16(out, length);
}

Ref integer(std::int32_t value) {
    return integerRef(value);
}

// The page is at most as wide as the MessagePad 2x00's landscape application area: the Book
// Reader closes a book whose page is larger. The 435-pixel bitmap's last column is clipped.
Ref renderingOf(PartWriter& part, BitmapSize size, Ref content) {
    const int pageWidth = std::min(size.width, widestPage);
    const Ref pageSize = frame(part, {{"left", integer(0)},
                                      {"top", integer(0)},
                                      {"right", integer(pageWidth)},
                                      {"bottom", integer(size.height)}});
    const Ref contentsByBrowser = plainArray(part, {plainArray(part, {})});
    const Ref column = frame(part, {{"width", integer(columnWidth)}, {"type", integer(0)}});
    const Ref columns = plainArray(part, {column});
    const Ref pageTemplate = frame(
        part, {{"nColumns", integer(1)}, {"column", columns}, {"flags", integer(templateFlags)}});
    const Ref bounds =
        plainArray(part, {integer(0), integer(0), integer(pageWidth), integer(size.height)});
    const Ref block = frame(part, {{"bounds", bounds}, {"item", content}});
    const Ref blocks = plainArray(part, {block});
    const Ref page = frame(part, {{"template", pageTemplate}, {"blocks", blocks}});
    const Ref pages = plainArray(part, {page});
    const Ref layout =
        frame(part, {{"pageSize", pageSize}, {"contents", contentsByBrowser}, {"pages", pages}});
    return plainArray(part, {layout});
}

// One browser named "Contents" with no entries, as in picture-only books: an entry's content
// must be text, and the picture is not.
Ref browsersOf(PartWriter& part) {
    const Ref name = string(part, browserName);
    const Ref browser = frame(part, {{"name", name}, {"list", plainArray(part, {})}});
    return plainArray(part, {browser});
}

// Root, part frame {book: ...} and the book frame. The picture is written right behind the
// root, so only a few bytes precede its rows in the file.
ByteBuffer bookPart(BackdropOrientation orientation, std::size_t fileOffset) {
    const BitmapSize size = targetBitmapSize(orientation);
    const std::string_view placeholder = titlePlaceholder(orientation);
    PartWriter part = beginPart(static_cast<std::uint32_t>(fileOffset), objectFill);

    const Ref pictureClass = symbol(part, "picture");
    const Ref picture = binary(part, pictureClass, placeholderPicture(size));
    const Ref content = frame(part, {{"data", picture}});
    const Ref contents = plainArray(part, {content});
    const Ref hints = plainArray(part, {nilRef});
    const Ref browsers = browsersOf(part);
    const Ref rendering = renderingOf(part, size, content);
    const Ref isbnText = string(part, isbn);
    const Ref title = string(part, placeholder, titlePadding);
    const Ref shortTitle = string(part, placeholder, titlePadding);
    const Ref authorText = string(part, author);
    const Ref copyright = string(part, bookCopyright);
    const Ref book = frame(part, {{"version", integer(bookVersion)},
                                  {"isbn", isbnText},
                                  {"title", title},
                                  {"data", nilRef},
                                  {"shortTitle", shortTitle},
                                  {"author", authorText},
                                  {"publicationDate", integer(publicationDate)},
                                  {"copyright", copyright},
                                  {"contents", contents},
                                  {"styles", nilRef},
                                  {"hints", hints},
                                  {"browsers", browsers},
                                  {"templates", nilRef},
                                  {"rendering", rendering}});
    setPartFrame(part, frame(part, {{"book", book}}));
    return std::move(part.bytes);
}

} // namespace

// Directory: header, one part entry, then the data area: copyright, name, part info and the
// unreferenced message, zero-padded to an 8-aligned directorySize. The part follows.
ByteBuffer templatePackage(BackdropOrientation orientation) {
    const ByteBuffer copyright = utf16Terminated(copyrightText);
    const ByteBuffer name = utf16Terminated(packageNamePlaceholder(orientation));
    const std::size_t nameOffset = copyright.size();
    const std::size_t partInfoOffset = nameOffset + name.size();
    const std::size_t messageEnd = partInfoOffset + partInfo.size() + directoryMessage.size() + 1;
    const std::size_t directorySize = (dataAreaStart + messageEnd + directoryAlignment - 1) /
                                      directoryAlignment * directoryAlignment;
    const ByteBuffer part = bookPart(orientation, directorySize);

    ByteBuffer out;
    putAscii(out, signature);
    putAscii(out, reservedId);
    put32(out, packageFlags);
    put32(out, packageVersion);
    putInfoRef(out, 0, copyright.size());
    putInfoRef(out, nameOffset, name.size());
    put32(out, directorySize + part.size()); // size: the whole file
    put32(out, creationDate);
    put32(out, 0); // reserved2
    put32(out, 0); // reserved3
    put32(out, directorySize);
    put32(out, 1); // numParts

    put32(out, 0); // part offset, from the end of the directory
    put32(out, part.size());
    put32(out, part.size()); // size2
    putAscii(out, partType);
    put32(out, 0);
    put32(out, kNotifyFlag | kNOSPart);
    putInfoRef(out, partInfoOffset, partInfo.size());
    put32(out, 0);

    out.insert(out.end(), copyright.begin(), copyright.end());
    out.insert(out.end(), name.begin(), name.end());
    putAscii(out, partInfo);
    putAscii(out, directoryMessage);
    out.resize(directorySize, 0x00); // the message's NUL and the padding
    out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace kestrelbay::TemplateBuilder
