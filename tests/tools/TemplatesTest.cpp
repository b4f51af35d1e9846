// The committed templates as the rest of the system sees them: their text fields, their
// bitmap stream, and the book structure a Newton needs to offer them as backdrops.
#include "BookReader.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"
#include "template/TemplateFields.h"
#include "template/TextTools.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace kestrelbay {
void PrintTo(BackdropOrientation o, std::ostream* out) {
    *out << rawValue(o);
}
} // namespace kestrelbay

namespace {

using namespace kestrelbay;
namespace Reader = BookReader;

constexpr std::size_t pixDataOffset = 0x100; // from the start of the picture
constexpr std::uint16_t pixMapFlag = 0x8000;

ByteBuffer readTemplate(BackdropOrientation orientation) {
    const std::string path = std::string(KB_TEMPLATES_DIR) + "/" +
                             std::string(templateResourceName(orientation)) + "." +
                             std::string(templateExtension);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

std::uint16_t u16(Reader::Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

struct Book {
    ByteBuffer package;
    Reader::Ref frame;
    Reader::Ref firstContent;
    Reader::Bytes picture;
};

Book readBook(BackdropOrientation orientation) {
    Book book{readTemplate(orientation), 0, 0, {}};
    book.frame = Reader::slot(book.package, Reader::partFrame(book.package), "book");
    book.firstContent =
        Reader::element(book.package, Reader::slot(book.package, book.frame, "contents"), 0);
    book.picture =
        Reader::binaryData(book.package, Reader::slot(book.package, book.firstContent, "data"));
    return book;
}

class Templates : public ::testing::TestWithParam<BackdropOrientation> {};

INSTANTIATE_TEST_SUITE_P(BothOrientations, Templates, ::testing::ValuesIn(allOrientations),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST_P(Templates, TextFieldsHoldTwelveCharacters) {
    const ByteBuffer package = readTemplate(GetParam());
    EXPECT_GE(NewtonPkgPatcher::installerCapacity(package).value_or(0), 12);
    EXPECT_GE(NewtonPkgPatcher::titleCapacity(package, titlePlaceholder(GetParam())).value_or(0),
              12);

    const auto identifiers =
        NewtonPkgPatcher::allOccurrences(package, NewtonPkgPatcher::utf16BEBytes("A!:"));
    ASSERT_EQ(identifiers.size(), 1u);
    const ByteBuffer field(package.begin() + static_cast<std::ptrdiff_t>(identifiers[0]),
                           package.begin() + static_cast<std::ptrdiff_t>(identifiers[0] + 32));
    EXPECT_EQ(field, NewtonPkgPatcher::utf16BETerminated("A!:ABCDEFGHIJKL"));
}

TEST_P(Templates, BitmapStreamIsThePicturesRows) {
    const Book book = readBook(GetParam());
    const BitmapSize size = targetBitmapSize(GetParam());
    const auto pictureAt = static_cast<std::int64_t>(book.picture.data() - book.package.data());

    const auto stream = NewtonBackdropBitmapPatcher::locateBitmapStream(book.package, size.height);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->start, pictureAt + static_cast<std::int64_t>(pixDataOffset));
    const auto rows =
        NewtonBackdropBitmapPatcher::parseRowLayouts(book.package, stream->start, size.height);
    for (const auto& row : rows) {
        ASSERT_EQ(row.payloadLen, size.rowBytes() + 2) << "every slot holds any row";
    }

    // The rows fill the picture's pixel data up to the word alignment and OpEndPic.
    const std::int64_t rowsEnd = rows.back().payloadOffset + rows.back().payloadLen;
    const std::int64_t endPicAt = pictureAt + static_cast<std::int64_t>(book.picture.size()) - 2;
    EXPECT_EQ(endPicAt - rowsEnd, (rowsEnd - pictureAt) % 2);
    EXPECT_EQ(u16(book.picture, book.picture.size() - 2), 0x00FF);
    EXPECT_EQ(u16(book.picture, 0x06), size.height); // picFrame bottom
    EXPECT_EQ(u16(book.picture, 0x08), size.width);  // picFrame right
    EXPECT_EQ(u16(book.picture, 0x36), 0x0098);      // PackBitsRect
    EXPECT_EQ(u16(book.picture, 0x38), pixMapFlag | size.rowBytes());
    EXPECT_EQ(u16(book.picture, 0x54), 4); // pixelSize
}

TEST_P(Templates, BookOffersThePictureAsItsFirstContent) {
    const Book book = readBook(GetParam());
    const ByteBuffer& package = book.package;
    const auto text = [&](std::string_view tag) {
        return Reader::asciiText(package, Reader::slot(package, book.frame, tag));
    };
    EXPECT_EQ(Reader::slot(package, book.frame, "version"), 2u << 2);
    EXPECT_EQ(text("isbn").substr(0, 3), "A!:");
    EXPECT_EQ(text("title"), titlePlaceholder(GetParam()));
    EXPECT_EQ(text("shortTitle"), titlePlaceholder(GetParam()));
    EXPECT_EQ(Reader::className(package, Reader::slot(package, book.firstContent, "data")),
              "picture");

    const auto first = [&](Reader::Ref frame, std::string_view tag) {
        return Reader::element(package, Reader::slot(package, frame, tag), 0);
    };
    const Reader::Ref page = first(first(book.frame, "rendering"), "pages");
    EXPECT_EQ(Reader::slot(package, first(page, "blocks"), "item"), book.firstContent);
    const Reader::Ref browser = first(book.frame, "browsers");
    EXPECT_EQ(Reader::slot(package, first(browser, "list"), "item"), book.firstContent);
    EXPECT_EQ(Reader::length(package, Reader::slot(package, book.frame, "hints")),
              Reader::length(package, Reader::slot(package, book.frame, "contents")));
}

} // namespace
