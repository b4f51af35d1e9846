// Arbitrary bytes as a package: the stream search must agree with the exhaustive one, a
// parse succeeds exactly on the found start, and patching never changes a package's length.
// Input: a row count (one byte below 0x80, else two bytes as a signed 16-bit number), a byte
// of choices, then the package.
#include "../tests/bitmap/ExhaustiveBitmapSearch.h"
#include "../tests/bitmap/PackBitsReader.h"
#include "../tests/bitmap/SyntheticTemplate.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace kestrelbay;
namespace Patcher = NewtonBackdropBitmapPatcher;

// Caps row count times package size for the slow comparison: with 100 rows a package of 4000 bytes
// is still compared, one of 4001 is not.
constexpr std::size_t maxExhaustiveReads = 400'000;

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG.
void require(bool condition) {
    if (!condition)
        std::abort();
}

void checkLocateAndParse(std::span<const std::uint8_t> package, int rowCount) {
    const auto found = Patcher::locateBitmapStream(package, rowCount);
    // Without abs a negative count would turn into a huge size_t and skip the comparison.
    if (static_cast<std::size_t>(std::abs(rowCount)) * package.size() <= maxExhaustiveReads)
        require(found == ExhaustiveBitmapSearch::locate(package, rowCount));
    if (!found)
        return;
    // Not in a try block: if the parser rejects a start the search returned, the exception leaves
    // the fuzz target and ends the run.
    const auto layouts = Patcher::parseRowLayouts(package, found->start, rowCount);
    // A negative count becomes huge in this cast, so a stream found for one fails here too.
    require(layouts.size() == static_cast<std::size_t>(rowCount));
    std::int64_t total = 0;
    std::int64_t next = found->start + 1;
    for (const auto& layout : layouts) {
        require(layout.payloadOffset == next && layout.payloadLen >= 1);
        total += layout.payloadLen;
        // Steps over the payload and the next slot's length byte: a payload of 3 at offset 11 puts
        // the next one at 15.
        next += layout.payloadLen + 1;
    }
    require(total == found->total);
}

// The start may be negative or past the end; the parser must then either return one layout per row
// or throw a code from 10 to 12.
void checkParseAnywhere(std::span<const std::uint8_t> package, std::int64_t start, int rowCount) {
    try {
        const auto layouts = Patcher::parseRowLayouts(package, start, rowCount);
        require(layouts.size() == static_cast<std::size_t>(std::max(rowCount, 0)));
    } catch (const DomainError& error) {
        require(error.code() >= 10 && error.code() <= 12);
    }
}

// A bitmap of the orientation's size from the input bytes; with `runs` each byte repeats
// eight times, so that rows pack short.
ByteBuffer bitmapFrom(std::span<const std::uint8_t> bytes, BackdropOrientation orientation,
                      bool runs) {
    ByteBuffer bitmap(targetBitmapSize(orientation).packedLength(), 0);
    // Keeps the bitmap all zero and avoids a remainder by zero below.
    if (bytes.empty())
        return bitmap;
    for (std::size_t i = 0; i < bitmap.size(); ++i)
        bitmap[i] = bytes[(runs ? i / 8 : i) % bytes.size()];
    return bitmap;
}

void checkPatch(const ByteBuffer& package, BackdropOrientation orientation,
                const ByteBuffer& bitmap) {
    try {
        require(Patcher::patchBitmap(package, orientation, bitmap).size() == package.size());
    } catch (const DomainError& error) {
        require(error.code() == 1 || error.code() == 3 ||
                (error.code() >= 10 && error.code() <= 12));
    }
}

// A template whose slot lengths come from the input, so that patching gets past the search.
void checkPatchOfDerivedTemplate(std::span<const std::uint8_t> bytes,
                                 BackdropOrientation orientation, bool runs, bool roomy) {
    const BitmapSize size = targetBitmapSize(orientation);
    std::vector<int> slotLengths;
    for (int i = 0; i < size.rowCount(); ++i) {
        const int byte = bytes.empty() ? 0 : bytes[static_cast<std::size_t>(i) % bytes.size()];
        // Both forms stay within 1 to 255, so a length is never zero and fits its byte: 255 gives
        // 231 when roomy, otherwise 1.
        slotLengths.push_back(roomy ? 200 + byte % 56 : 1 + byte % 255);
    }
    const auto synthetic = SyntheticTemplate::make(slotLengths);
    const ByteBuffer bitmap = bitmapFrom(bytes, orientation, runs);
    ByteBuffer patched;
    try {
        patched = Patcher::patchBitmap(synthetic.bytes, orientation, bitmap);
    } catch (const DomainError& error) {
        // The template holds a stream made for this orientation's rows, so the search codes
        // accepted in checkPatch would be failures here.
        require(error.code() == 3);
        return;
    }
    require(patched.size() == synthetic.bytes.size());
    const auto rowBytes = static_cast<std::size_t>(size.rowBytes());
    for (std::size_t i = 0; i < synthetic.slots.size(); ++i) {
        const auto& slot = synthetic.slots[i];
        const auto written =
            std::span(patched).subspan(static_cast<std::size_t>(slot.payloadOffset),
                                       static_cast<std::size_t>(slot.payloadLen));
        const auto row = std::span(bitmap).subspan(i * rowBytes, rowBytes);
        // Unpacks the slot's full length, so whatever fills the space after a short row must add
        // no output; the four-iterator equal also compares the lengths.
        const auto unpacked = PackBitsReader::unpackBits(written);
        require(unpacked && std::equal(unpacked->begin(), unpacked->end(), row.begin(), row.end()));
        // The length byte before each payload must stay as it was, or later slots could no longer
        // be found.
        require(patched[static_cast<std::size_t>(slot.payloadOffset) - 1] ==
                synthetic.bytes[static_cast<std::size_t>(slot.payloadOffset) - 1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The longer header takes three bytes, so this keeps the reads below in bounds; the package
    // itself may still be empty.
    if (size < 3)
        return 0;
    const bool wide = data[0] & 0x80;
    // The two-byte form has its top bit set, so it yields only negative counts (0xFF 0xFE is -2),
    // while one byte yields 0 to 127.
    const int rowCount = wide ? static_cast<std::int16_t>(data[0] << 8 | data[1]) : data[0];
    const std::uint8_t choices = data[wide ? 2 : 1];
    const std::span<const std::uint8_t> package(data + (wide ? 3 : 2), size - (wide ? 3 : 2));

    checkLocateAndParse(package, rowCount);
    // The choices byte doubles as a signed start, so 0xFF means -1; the remainder keeps its sign
    // and limits the count to -63 to 63.
    checkParseAnywhere(package, static_cast<std::int8_t>(choices), rowCount % 64);
    const bool runs = choices & 1u;
    const ByteBuffer packageCopy(package.begin(), package.end());
    for (const auto orientation : allOrientations)
        checkPatch(packageCopy, orientation, bitmapFrom(package, orientation, runs));
    // Choices 0x0E, for example, runs this with plain bytes (bit 0 clear), roomy slots (bit 2) and
    // the second orientation (bit 3).
    if (choices & 2u)
        checkPatchOfDerivedTemplate(package, allOrientations[(choices >> 3) & 1u], runs,
                                    choices & 4u);
    return 0;
}
