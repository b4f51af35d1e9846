// The package reader over the bundled templates, packages patched from them, and damaged
// copies that each carry one fault.
#include "package/BackdropCheck.h"

#include "bitmap/NewtonBackdropBitmapPatcher.h"
#include "package/PackageReader.h"
#include "template/TemplateFields.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using namespace kestrelbay;
using namespace kestrelbay::PackageReader;

// Reads the whole file as raw bytes. A missing file is a non-fatal failure that names the path,
// and the test goes on with an empty buffer.
ByteBuffer bundledTemplate(BackdropOrientation orientation) {
    const std::string path = std::string(KB_TEMPLATES_DIR) + "/" +
                             std::string(templateResourceName(orientation)) + ".pkg";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

// Levels that vary along both axes, so a swapped nibble, a shifted row or a lost column shows.
ByteBuffer levelPattern(BitmapSize size) {
    ByteBuffer packed(size.packedLength());
    for (std::size_t i = 0; i < packed.size(); ++i) {
        const std::size_t x = i % static_cast<std::size_t>(size.rowBytes());
        const std::size_t y = i / static_cast<std::size_t>(size.rowBytes());
        // The high nibble is (x + y) % 16 and the low one (3x + y / 7) % 16: at x = 5, y = 14 they
        // are 3 and 1, so 0x31, and the row below gives 0x41.
        packed[i] = static_cast<std::uint8_t>(((x + y) % 16) << 4 | (x * 3 + y / 7) % 16);
    }
    return packed;
}

// The text patches change the buffer in place. The bitmap patch comes last because the buffer is
// moved into it and its result is what the caller gets.
ByteBuffer generated(BackdropOrientation orientation, const ByteBuffer& packed) {
    ByteBuffer package = bundledTemplate(orientation);
    NewtonPkgPatcher::patchTitle(package, titlePlaceholder(orientation), "Harbour 2026");
    NewtonPkgPatcher::patchInstallerName(package, "Harbour 2026");
    NewtonPkgPatcher::patchIdentifier(package, "A!:0123456789ab");
    return NewtonBackdropBitmapPatcher::patchBitmap(std::move(package), orientation, packed);
}

std::string faultList(const BackdropCheck& check) {
    std::string text;
    for (const Fault& fault : check.faults) {
        text += describe(fault) + "\n";
    }
    return text;
}

// Hashes found in real packages, and two names whose sums collide.
TEST(PackageReader, SymbolHashMatchesTheNewtonsValues) {
    // ISBN and MASK each add up to 300 in capitals, so they share a hash, and equal hashes do not
    // prove equal names. "String" and "string" agree because case does not count.
    const struct {
        const char* name;
        std::uint32_t hash;
    } vectors[] = {
        {"book", 0xCACB2B13},    {"string", 0x1810F35F}, {"text", 0xDC6D87DD},
        {"title", 0x8FA588F2},   {"isbn", 0x6902A4CC},   {"mask", 0x6902A4CC},
        {"picture", 0xBD04C23C}, {"bits", 0x1E4F7F22},   {"contents", 0x6AC9BF7E},
        {"data", 0x491C15CA},    {"form", 0x5ABE7294},   {"array", 0xB4FF1BC7},
        {"String", 0x1810F35F},
    };
    for (const auto& v : vectors) {
        EXPECT_EQ(symbolHash(v.name), v.hash) << v.name;
    }
}

class Backdrops : public ::testing::TestWithParam<BackdropOrientation> {};

INSTANTIATE_TEST_SUITE_P(BothOrientations, Backdrops, ::testing::ValuesIn(allOrientations),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST_P(Backdrops, TemplateIsAValidBackdrop) {
    const BackdropCheck check = checkBackdropPackage(bundledTemplate(GetParam()));
    EXPECT_TRUE(check.valid()) << faultList(check);
    EXPECT_EQ(check.orientation, GetParam());
}

TEST_P(Backdrops, GeneratedPackageShowsTheLevelsWritten) {
    const BitmapSize size = targetBitmapSize(GetParam());
    const ByteBuffer packed = levelPattern(size);
    const BackdropCheck check = checkBackdropPackage(generated(GetParam(), packed));
    EXPECT_TRUE(check.valid()) << faultList(check);
    // Ends the test when there is no picture, since the lines below dereference it.
    ASSERT_TRUE(check.picture);
    EXPECT_EQ(check.picture->size.width, size.width);
    EXPECT_EQ(check.picture->size.height, size.height);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole bitmaps.
    EXPECT_TRUE(check.picture->packed == packed);
}

// Where the objects a damage touches lie in the pristine template.
struct Landmarks {
    Ref book, content, picture, layout, pageSize, browser, blocks;
};

// Walks from the part frame down to the first content, layout, browser and page. A slot that is
// missing or an array that is empty throws, so a template of another shape stops the test here
// instead of yielding a wrong offset.
Landmarks landmarks(const Part& part) {
    const auto at = [&](Ref owner, std::string_view tag) { return slot(part, owner, tag).value(); };
    const auto first = [&](Ref owner, std::string_view tag) {
        return elements(part, at(owner, tag)).value().at(0);
    };
    const Ref book = at(part.partFrame, "book");
    const Ref content = first(book, "contents");
    const Ref layout = first(book, "rendering");
    return {book,
            content,
            at(content, "data"),
            layout,
            at(layout, "pageSize"),
            first(book, "browsers"),
            at(first(layout, "pages"), "blocks")};
}

// Reads a big-endian word. The index is not checked, so the caller must leave four bytes from
// `at`.
std::uint32_t word(Bytes bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The counterpart of word(), most significant byte first. It writes through at(), so an offset
// past the end throws.
void putWord(ByteBuffer& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// The file offset of a frame's slot: its index is the tag's place in the map (no supermaps in
// the templates).
std::size_t slotOffset(const Part& part, Ref frame, std::string_view tag) {
    // The map's ref is the word at 8 in the frame, whose slots start at 12. In the map, the word
    // at 12 is the supermap, so tags start at 16. The tag with index 2 is thus at map + 24 and its
    // slot at frame + 20.
    const std::size_t frameAt = offsetOf(frame);
    const std::size_t mapAt = offsetOf(word(part.package, frameAt + 8));
    // The tag must be in the map, as a match is what ends the loop.
    for (std::size_t i = 0;; ++i) {
        if (symbolName(part, word(part.package, mapAt + 16 + 4 * i)) == tag) {
            return frameAt + 12 + 4 * i;
        }
    }
}

// An integer ref has its two low bits clear: 435 becomes 1740. The cast comes before the shift so
// that a negative value is shifted as unsigned.
Ref integerRef(std::int32_t value) {
    return static_cast<Ref>(value) << 2;
}

// One row per fault. `apply` edits a copy of the template, while the part and the landmarks still
// describe the pristine one, so offsets taken from them hold as long as the edit moves nothing.
struct Damage {
    const char* name;
    std::function<void(ByteBuffer&, const Part&, const Landmarks&)> apply;
    const char* fault; // a phrase of the first fault
};

const Damage damages[] = {
    {"CutShort", [](ByteBuffer& b, const Part&, const Landmarks&) { b.resize(b.size() / 2); },
     "it is cut short"},
    {"NotAPackage", [](ByteBuffer& b, const Part&, const Landmarks&) { b.at(7) = '2'; },
     "does not begin with \"package0\" or \"package1\""},
    {"RelocationArea", [](ByteBuffer& b, const Part&, const Landmarks&) { b.at(0x0C) = 0x04; },
     "has a relocation area"},
    {"PartPastTheFile",
     [](ByteBuffer& b, const Part&, const Landmarks&) {
         // Both copies of the part's size grow alike; if only one did, the mismatch between them
         // would be the fault instead.
         for (const std::size_t sizeField : {0x38, 0x3C}) {
             putWord(b, sizeField, word(b, sizeField) + 8);
         }
     },
     "runs past the end of the file"},
    {"StringWithoutItsNul",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         // The header word holds the size above its flag byte, so shifting by 8 gives the object's
         // length. An identifier of 15 characters takes 12 + 32 = 44 bytes, and byte 43, the low
         // half of the NUL, becomes 'X'.
         const std::size_t isbnAt = offsetOf(slot(p, l.book, "isbn").value());
         b.at(isbnAt + (word(b, isbnAt) >> 8) - 1) = 'X';
     },
     "a string is not UTF-16 ending in a NUL"},
    {"RefOutsideThePart",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         // The low bits 01 still mark a pointer, so what is wrong is the place it names,
         // 0x00FFFFF0.
         putWord(b, slotOffset(p, l.content, "data"), 0x00FFFFF1);
     },
     "does not point at an object"},
    {"FrameMapLoop",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         const Ref map = word(p.package, offsetOf(l.book) + 8);
         putWord(b, offsetOf(map) + 12, map); // the map's supermap is itself
     },
     "supermaps form a loop"},
    {"RowOfTheWrongWidth",
     [](ByteBuffer& b, const Part&, const Landmarks& l) {
         // Row 0 is a literal of 128 bytes and one of 90; the second now copies 88, and the
         // last byte reads as a header copying one: 217 bytes.
         b.at(offsetOf(l.picture) + 12 + 0x100 + 1 + 1 + 128) = 87;
     },
     "row 0 unpacks to 217 bytes, not its 218"},
    {"PageTooWide",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         // Only the right edge changes, which leaves the height of 250 in the message.
         putWord(b, slotOffset(p, l.pageSize, "right"), integerRef(435));
     },
     "the page is 435 x 250, larger than"},
    {"PictureNotFirst",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         // The isbn string is a sound object, so the part still reads well and the fault is one of
         // the book's content.
         putWord(b, slotOffset(p, l.content, "data"), slot(p, l.book, "isbn").value());
     },
     "first content is not a 'picture"},
    {"IsbnWithoutPrefix",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         // The text starts at 12 in two-byte characters, so 13 is the low byte of the first one
         // and 'A' becomes 'B'.
         b.at(offsetOf(slot(p, l.book, "isbn").value()) + 13) = 'B';
     },
     "isbn does not begin with \"A!:\""},
    {"BrowserEntryIsAPicture",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         putWord(b, slotOffset(p, l.browser, "list"), l.blocks); // a block's item is the picture
     },
     "a browser entry is not text"},
    {"SymbolWithAWrongHash",
     [](ByteBuffer& b, const Part& p, const Landmarks& l) {
         // The word at 8 of a binary object is its class, here the symbol. The symbol's hash
         // starts at 12; its name is left alone, so the fault can still quote it.
         const Ref pictureClass = word(p.package, offsetOf(l.picture) + 8);
         b.at(offsetOf(pictureClass) + 12) ^= 0x01;
     },
     "the symbol 'picture has a wrong hash"},
};

class DamagedTemplate : public ::testing::TestWithParam<Damage> {};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedTemplate, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(DamagedTemplate, FirstFaultNamesTheDamage) {
    const ByteBuffer pristine = bundledTemplate(BackdropOrientation::horizontal);
    const Part part = readPart(pristine, readDirectory(pristine).parts.at(0));
    // The damage goes to a copy because `part` was read from the pristine bytes and is used to
    // find offsets while the copy changes.
    ByteBuffer damaged = pristine;
    GetParam().apply(damaged, part, landmarks(part));

    const BackdropCheck check = checkBackdropPackage(damaged);
    // Ends the test if no fault was found, since front() needs at least one.
    ASSERT_FALSE(check.valid());
    // Only the first fault is compared, as one damage may bring others after it.
    EXPECT_NE(check.faults.front().what.find(GetParam().fault), std::string::npos)
        << faultList(check);
}

// Objects added at the end of a template's part (which ends the file), as a writer of hostile
// packages would lay them out.
class AddedObjects {
public:
    // Both arguments are kept by reference and must outlive this object. `part` has to be read
    // from the unchanged template, not from the buffer that grows.
    explicit AddedObjects(ByteBuffer& package, const Part& part)
        : package_(package), part_(part), partStart_(part.entry.start) {
        // Appended bytes can join the part only if nothing follows it in the file.
        EXPECT_EQ(part.entry.start + part.entry.size, package.size());
    }

    Ref array(Ref klass, const std::vector<Ref>& slots) { return add(0x41, klass, slots); }
    // The slots must be in the order of the map's tags, with those of its supermaps in front.
    Ref frame(Ref map, const std::vector<Ref>& slots) { return add(0x43, map, slots); }
    // Map flags 0, then the supermap and the tags.
    Ref map(Ref supermap, const std::vector<Ref>& tags) {
        // The supermap takes slot 0 even when it is nil, so that the tags start at slot 1.
        std::vector<Ref> slots{supermap};
        slots.insert(slots.end(), tags.begin(), tags.end());
        return array(integerRef(0), slots);
    }
    Ref string(std::size_t characters) {
        // Four characters give three words: two of "AA" and a zero one. An odd count is rounded
        // down, so five give the same text.
        std::vector<Ref> words(characters / 2 + 1, 0x00410041); // "AA…", then the NUL
        words.back() = 0;
        return add(0x40, symbol("string"), words);
    }
    // Searches the template's own objects, where a ref is the file offset with the low bit set.
    // The name must match exactly, case included.
    Ref symbol(std::string_view name) const {
        for (const Object& object : part_.objects) {
            const Ref ref = static_cast<Ref>(object.offset) | 1;
            if (symbolName(part_, ref) == name) {
                return ref;
            }
        }
        ADD_FAILURE() << "no symbol '" << name;
        return nilRef;
    }
    // Where `frame`'s slot `tag` lies, to point it at an added object.
    void redirect(Ref frame, std::string_view tag, Ref to) {
        // The offset comes from the pristine part, so `frame` must be one of the template's frames
        // and not an added one.
        putWord(package_, slotOffset(part_, frame, tag), to);
    }

    // The file's and the part's sizes, once everything is added.
    void updateSizes() {
        // Call this after the last object is added. Until then the directory gives the old sizes,
        // which leave the new objects outside the part.
        const auto size = static_cast<std::uint32_t>(package_.size());
        putWord(package_, 0x1C, size);
        for (const std::size_t sizeField : {0x38, 0x3C}) {
            putWord(package_, sizeField, size - static_cast<std::uint32_t>(partStart_));
        }
    }

private:
    Ref add(std::uint8_t flags, Ref klass, const std::vector<Ref>& words) {
        // Objects are aligned to 8 bytes counted from the part's start, not the file's. The zeros
        // go before the new object and are not in its size.
        while ((package_.size() - partStart_) % 8 != 0) {
            package_.push_back(0);
        }
        const std::size_t at = package_.size();
        // The size is shifted left by 8 and so must fit in 24 bits. The largest object here, a
        // text of 200000 characters, takes 12 + 4 * 100001 = 400016 bytes.
        const auto size = static_cast<std::uint32_t>(12 + 4 * words.size());
        // Growing the buffer fills it with zeros, and the word at 4, which is not written below,
        // stays zero.
        package_.resize(at + size);
        putWord(package_, at, size << 8 | flags);
        putWord(package_, at + 8, klass);
        for (std::size_t i = 0; i < words.size(); ++i) {
            putWord(package_, at + 12 + 4 * i, words[i]);
        }
        return static_cast<Ref>(at) | 1;
    }

    ByteBuffer& package_;
    const Part& part_;
    std::size_t partStart_;
};

// A frame's slots are named by its supermaps' tags first, the outermost map's first of all.
TEST(PackageReader, FindsSlotsByTheirPlaceAcrossSupermaps) {
    const ByteBuffer pristine = bundledTemplate(BackdropOrientation::horizontal);
    const Part part = readPart(pristine, readDirectory(pristine).parts.at(0));
    ByteBuffer package = pristine;
    AddedObjects added(package, part);
    const Ref outer = added.map(nilRef, {added.symbol("bounds"), added.symbol("template")});
    // A map without tags stands between the two, so the lookup must pass through it without
    // shifting the count: bounds is slot 0, template 1 and blocks 2.
    const Ref inner = added.map(added.map(outer, {}), {added.symbol("blocks")});
    const Ref frame = added.frame(inner, {integerRef(1), integerRef(2), integerRef(3)});
    added.updateSizes();

    // Read again, because `part` knows only the template's objects. Nothing in the book points at
    // the new frame; its ref is handed to slot() directly.
    const Part read = readPart(package, readDirectory(package).parts.at(0));
    EXPECT_EQ(slot(read, frame, "bounds"), integerRef(1));
    // Asked for with a capital T: tags are matched without regard to case.
    EXPECT_EQ(slot(read, frame, "Template"), integerRef(2));
    EXPECT_EQ(slot(read, frame, "blocks"), integerRef(3));
    // A tag found in none of the maps gives no value, which differs from a slot holding nil.
    EXPECT_EQ(slot(read, frame, "pages"), std::nullopt);
}

// Shapes whose size is linear in the file but whose naive check is quadratic: each makes a
// book that is valid, and the check must get there without walking one object per reference.
struct Sprawl {
    const char* name;
    std::function<void(AddedObjects&, const Landmarks&)> add;
};

// Large enough that one step for each pair, 50000 * 50000, comes to 2.5 billion.
constexpr std::size_t sprawlCount = 50000;

const Sprawl sprawls[] = {
    {"DistinctPagesOverADeepChainOfEmptyMaps",
     [](AddedObjects& added, const Landmarks& l) {
         // Only the outermost map has a tag, and each page uses the innermost, so a lookup that
         // starts afresh passes 50001 maps per page. The pages are distinct, so remembering
         // finished pages would not help; the work on the maps must be shared.
         Ref map = added.map(nilRef, {added.symbol("blocks")});
         for (std::size_t i = 0; i < sprawlCount; ++i) {
             map = added.map(map, {});
         }
         std::vector<Ref> pages;
         for (std::size_t i = 0; i < sprawlCount; ++i) {
             pages.push_back(added.frame(map, {l.blocks}));
         }
         added.redirect(l.layout, "pages", added.array(added.symbol("array"), pages));
     }},
    {"OneWidePageListedOverAndOver",
     [](AddedObjects& added, const Landmarks& l) {
         // The wanted tag is last, behind 49999 others, and the same page is listed 50000 times.
         // Tags and slots have equal counts so that blocks lines up with the last slot.
         std::vector<Ref> tags(sprawlCount, added.symbol("bounds"));
         tags.back() = added.symbol("blocks");
         std::vector<Ref> slots(sprawlCount, nilRef);
         slots.back() = l.blocks;
         const Ref page = added.frame(added.map(nilRef, tags), slots);
         added.redirect(l.layout, "pages",
                        added.array(added.symbol("array"), std::vector<Ref>(sprawlCount, page)));
     }},
    {"BrowserEntriesSharingOneLongText",
     [](AddedObjects& added, const Landmarks& l) {
         // The entries are separate frames that all lead to this item. Scanning its 200000
         // characters once per entry would make 10 billion steps.
         const Ref item = added.frame(added.map(nilRef, {added.symbol("data")}),
                                      {added.string(4 * sprawlCount)});
         const Ref entryMap = added.map(nilRef, {added.symbol("item")});
         std::vector<Ref> entries;
         for (std::size_t i = 0; i < sprawlCount; ++i) {
             entries.push_back(added.frame(entryMap, {item}));
         }
         added.redirect(l.browser, "list", added.array(added.symbol("array"), entries));
     }},
};

class SprawlingBook : public ::testing::TestWithParam<Sprawl> {};

INSTANTIATE_TEST_SUITE_P(Sprawls, SprawlingBook, ::testing::ValuesIn(sprawls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SprawlingBook, IsCheckedInOneVisitPerObject) {
    const ByteBuffer pristine = bundledTemplate(BackdropOrientation::horizontal);
    const Part part = readPart(pristine, readDirectory(pristine).parts.at(0));
    ByteBuffer sprawling = pristine;
    AddedObjects added(sprawling, part);
    GetParam().add(added, landmarks(part));
    added.updateSizes();
    // The book must come out valid, so the check cannot pass by refusing large packages; a
    // quadratic walk would show in the running time.
    const BackdropCheck check = checkBackdropPackage(sprawling);
    EXPECT_TRUE(check.valid()) << faultList(check);
}

} // namespace
