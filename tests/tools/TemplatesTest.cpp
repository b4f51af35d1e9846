// The committed templates as the rest of the system sees them: their text fields, their
// bitmap stream, and the book structure a Newton needs to offer them as backdrops.
#include "bitmap/NewtonBackdropBitmapPatcher.h"
#include "package/PackageReader.h"
#include "template/TemplateFields.h"
#include "template/TextTools.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace kestrelbay {
// GoogleTest finds this through the enum's own namespace, so it cannot move into the unnamed one
// below. Failure messages then show the raw value instead of bytes.
void PrintTo(BackdropOrientation o, std::ostream* out) {
    *out << rawValue(o);
}
} // namespace kestrelbay

namespace {

using namespace kestrelbay;
namespace Reader = PackageReader;

constexpr std::size_t pixDataOffset = 0x100; // from the start of the picture
constexpr std::uint16_t pixMapFlag = 0x8000;

// A file that cannot be opened is recorded as a failure but does not stop here: the result is then
// an empty buffer. ASSERT_TRUE would not compile in a function that returns a value.
ByteBuffer readTemplate(BackdropOrientation orientation) {
    const std::string path = std::string(KB_TEMPLATES_DIR) + "/" +
                             std::string(templateResourceName(orientation)) + "." +
                             std::string(templateExtension);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

// Reads two bytes, highest first: 0x00 0x98 gives 0x0098. The index is not checked, so at + 1 must
// lie within the bytes.
std::uint16_t u16(Reader::Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The template's book part as the reader sees it; lookups that find nothing throw.
struct Book {
    // Members are initialised in the order they are declared, and each step here uses the ones
    // before it: the package is parsed into a part, the part gives the frame, the frame its first
    // content and that its picture. Reordering the declarations would read members that do not
    // exist yet.
    explicit Book(BackdropOrientation orientation)
        : package(readTemplate(orientation)),
          part(Reader::readPart(package, Reader::readDirectory(package).parts.at(0))),
          frame(slot(part.partFrame, "book")), firstContent(first(frame, "contents")),
          picture(Reader::binaryData(part, slot(firstContent, "data")).value()) {}

    Reader::Ref slot(Reader::Ref owner, std::string_view tag) const {
        return Reader::slot(part, owner, tag).value();
    }
    std::vector<Reader::Ref> elements(Reader::Ref array) const {
        return Reader::elements(part, array).value();
    }
    Reader::Ref first(Reader::Ref owner, std::string_view tag) const {
        return elements(slot(owner, tag)).at(0);
    }
    // Throws if an element is not an integer, so a result has as many values as the array has
    // elements.
    std::vector<std::int32_t> integers(Reader::Ref array) const {
        std::vector<std::int32_t> values;
        for (const Reader::Ref ref : elements(array)) {
            values.push_back(Reader::integerValue(ref).value());
        }
        return values;
    }
    std::int32_t integer(Reader::Ref owner, std::string_view tag) const {
        return Reader::integerValue(slot(owner, tag)).value();
    }

    ByteBuffer package;
    Reader::Part part;
    Reader::Ref frame;
    Reader::Ref firstContent;
    // Points into the bytes of package, which lets a test work out the picture's place in the
    // package by subtracting pointers.
    Reader::Bytes picture;
};

class Templates : public ::testing::TestWithParam<BackdropOrientation> {};

// The raw value becomes the end of the test's name, so it has to consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(BothOrientations, Templates, ::testing::ValuesIn(allOrientations),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST_P(Templates, TextFieldsHoldTwelveCharacters) {
    const ByteBuffer package = readTemplate(GetParam());
    EXPECT_EQ(NewtonPkgPatcher::installerCapacity(package), 12);
    EXPECT_EQ(NewtonPkgPatcher::titleCapacity(package, titlePlaceholder(GetParam())), 12);

    const auto identifiers =
        NewtonPkgPatcher::allOccurrences(package, NewtonPkgPatcher::utf16BEBytes("A!:"));
    // Checked with ASSERT because the next lines index the first hit.
    ASSERT_EQ(identifiers.size(), 1u);
    // 15 characters of two bytes plus a two-byte NUL make the 32 bytes compared.
    const ByteBuffer field(package.begin() + static_cast<std::ptrdiff_t>(identifiers[0]),
                           package.begin() + static_cast<std::ptrdiff_t>(identifiers[0] + 32));
    EXPECT_EQ(field, NewtonPkgPatcher::utf16BETerminated("A!:ABCDEFGHIJKL"));
}

TEST_P(Templates, BitmapStreamIsThePicturesRows) {
    const Book book(GetParam());
    const BitmapSize size = targetBitmapSize(GetParam());
    const auto pictureAt = static_cast<std::int64_t>(book.picture.data() - book.package.data());

    const auto stream = NewtonBackdropBitmapPatcher::locateBitmapStream(book.package, size.height);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->start, pictureAt + static_cast<std::int64_t>(pixDataOffset));
    const auto rows =
        NewtonBackdropBitmapPatcher::parseRowLayouts(book.package, stream->start, size.height);
    for (const auto& row : rows) {
        // PackBits adds at most one count byte per 128 bytes, so two extra bytes hold the worst
        // case of a row of up to 256 bytes.
        ASSERT_EQ(row.payloadLen, size.rowBytes() + 2) << "every slot holds any row";
    }

    // The rows fill the picture's pixel data up to the word alignment and OpEndPic.
    const std::int64_t rowsEnd = rows.back().payloadOffset + rows.back().payloadLen;
    const std::int64_t endPicAt = pictureAt + static_cast<std::int64_t>(book.picture.size()) - 2;
    // Rows that end at an odd offset in the picture leave one pad byte, rows that end at an even
    // one leave none.
    EXPECT_EQ(endPicAt - rowsEnd, (rowsEnd - pictureAt) % 2);
    EXPECT_EQ(u16(book.picture, book.picture.size() - 2), 0x00FF);
    EXPECT_EQ(u16(book.picture, 0x06), size.height); // picFrame bottom
    EXPECT_EQ(u16(book.picture, 0x08), size.width);  // picFrame right
    EXPECT_EQ(u16(book.picture, 0x36), 0x0098);      // PackBitsRect
    // The top bit is set on top of the row length, so the word is not the plain byte count.
    EXPECT_EQ(u16(book.picture, 0x38), pixMapFlag | size.rowBytes());
    EXPECT_EQ(u16(book.picture, 0x54), 4); // pixelSize
}

// Laid out as Apple's picture-only books: the picture first, an empty table of contents, and
// a page no larger than the application area of a MessagePad 2x00 (434 x 320 landscape).
TEST_P(Templates, BookOffersThePictureAsItsFirstContent) {
    const Book book(GetParam());
    const auto text = [&](std::string_view tag) {
        return Reader::text(book.part, book.slot(book.frame, tag)).value();
    };
    // Widens the placeholder one char at a time, which gives the right UTF-16 as long as it is
    // ASCII.
    const std::u16string title(titlePlaceholder(GetParam()).begin(),
                               titlePlaceholder(GetParam()).end());
    EXPECT_EQ(book.integer(book.frame, "version"), 2);
    EXPECT_EQ(text("isbn"), u"A!:ABCDEFGHIJKL");
    EXPECT_EQ(text("title"), title);
    EXPECT_EQ(text("shortTitle"), title);
    EXPECT_TRUE(Reader::hasClass(book.part, book.slot(book.firstContent, "data"), "picture"));
    EXPECT_EQ(book.elements(book.slot(book.frame, "hints")).size(),
              book.elements(book.slot(book.frame, "contents")).size());

    const Reader::Ref browser = book.first(book.frame, "browsers");
    EXPECT_EQ(Reader::text(book.part, book.slot(browser, "name")), u"Contents");
    EXPECT_TRUE(book.elements(book.slot(browser, "list")).empty());

    // The horizontal bitmap is 435 pixels wide, one more than its page, so the width is spelled
    // out here while the height can come from the bitmap.
    const int pageWidth = GetParam() == BackdropOrientation::horizontal ? 434 : 320;
    const int pageHeight = targetBitmapSize(GetParam()).height;
    const Reader::Ref layout = book.first(book.frame, "rendering");
    const Reader::Ref pageSize = book.slot(layout, "pageSize");
    EXPECT_EQ(book.integer(pageSize, "left"), 0);
    EXPECT_EQ(book.integer(pageSize, "top"), 0);
    EXPECT_EQ(book.integer(pageSize, "right"), pageWidth);
    EXPECT_EQ(book.integer(pageSize, "bottom"), pageHeight);
    const std::vector<Reader::Ref> contentsByBrowser = book.elements(book.slot(layout, "contents"));
    // One entry for the one browser, and that entry is empty, which matches the browser's empty
    // list above.
    ASSERT_EQ(contentsByBrowser.size(), 1u);
    EXPECT_TRUE(book.elements(contentsByBrowser[0]).empty());

    const Reader::Ref block = book.first(book.first(layout, "pages"), "blocks");
    // Equal refs mean the very same object, not a second copy of the content.
    EXPECT_EQ(book.slot(block, "item"), book.firstContent);
    EXPECT_EQ(book.integers(book.slot(block, "bounds")),
              (std::vector<std::int32_t>{0, 0, pageWidth, pageHeight}));
    // Uses the reader directly, since book.slot would throw on the missing slot that is wanted
    // here.
    EXPECT_FALSE(Reader::slot(book.part, block, "dataLen"));
}

} // namespace
