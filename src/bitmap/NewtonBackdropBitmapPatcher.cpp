#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

namespace kestrelbay::NewtonBackdropBitmapPatcher {

namespace {

constexpr std::size_t minStreamPackageLength = 10;
// The search indexes positions with 32 bits; a Newton package is far smaller than 4 GiB.
using Position = std::uint32_t;
constexpr std::size_t maxSearchLength = UINT32_MAX - 2;

struct Walk {
    Position step;    // where 2^j records from here end, for the current power j
    Position reached; // where the powers of two of rowCount taken so far end
};

constexpr std::size_t packBitsMaxRun = 128;     // a repeat packet stands for 2 ... 128 copies
constexpr std::size_t packBitsMaxLiteral = 128; // a literal packet holds 1 ... 128 bytes
constexpr std::size_t packBitsMinRepeat = 3;    // shorter runs stay inside literals
constexpr std::uint8_t packBitsNoOp = 0x80;     // header -128: skipped by every reader

constexpr int codeNoStream = 1;
constexpr int codeSizeMismatch = 2;
constexpr int codeRowTooComplex = 3;
constexpr int codeCountPastEnd = 10;
constexpr int codeZeroCount = 11;
constexpr int codePayloadPastEnd = 12;

[[noreturn]] void fail(int code, const std::string& message) {
    throw DomainError(std::string(errorDomain), code, message);
}

// A record is a count byte L (1 ... 255) and L payload bytes; it may end at the last byte.
bool recordFits(std::span<const std::uint8_t> package, std::size_t p) {
    if (p >= package.size())
        return false;
    const std::size_t count = package[p];
    return (count != 0) & (count < package.size() - p); // one test, not two branches
}

std::size_t runLength(std::span<const std::uint8_t> row, std::size_t i) {
    const std::size_t limit = std::min(row.size(), i + packBitsMaxRun);
    std::size_t end = i + 1;
    while (end < limit && row[end] == row[i])
        ++end;
    return end - i;
}

} // namespace

// Reading one record is a step: from p where a record fits to p + 1 + L, always further on;
// from anywhere else to `dead`, which steps to itself. The chain of rowCount records from s
// exists when rowCount steps from s do not end in `dead`, and as its records lie back to back
// from s to that end e, its total is e - s - rowCount. The rowCount steps from every position
// come from squaring the step table and composing the powers of two that make up rowCount:
// O(n log rowCount) time over one table of n + 2 entries, read almost in order.
std::optional<StreamLocation> locateBitmapStream(std::span<const std::uint8_t> package,
                                                 int rowCount) {
    const std::size_t n = package.size();
    if (rowCount <= 0 || n < minStreamPackageLength || n > maxSearchLength)
        return std::nullopt;
    // Every record takes at least two bytes.
    if (static_cast<std::size_t>(rowCount) > n / 2)
        return std::nullopt;
    const auto dead = static_cast<Position>(n + 1);
    const auto oneStep = [&](std::size_t p) {
        return recordFits(package, p) ? static_cast<Position>(p + 1 + package[p]) : dead;
    };

    // The first power is read straight from the package; the last is taken in the scan.
    auto remaining = static_cast<unsigned>(rowCount);
    // Every entry is written by the first pass, so the table starts uninitialised.
    const std::unique_ptr<Walk[]> table(new Walk[n + 2]);
    const std::span<Walk> walks(table.get(), n + 2);
    for (std::size_t p = 0; p < walks.size(); ++p) {
        const Position next = oneStep(p);
        walks[p] = {oneStep(next), remaining & 1u ? next : static_cast<Position>(p)};
    }
    for (remaining >>= 1; remaining > 1; remaining >>= 1) {
        const bool takePower = remaining & 1u;
        // In increasing order every entry read lies at p or later, so it still holds the
        // power 2^j that this pass composes with.
        for (auto& walk : walks) {
            if (takePower)
                walk.reached = walks[walk.reached].step;
            walk.step = walks[walk.step].step;
        }
    }

    std::optional<StreamLocation> best;
    for (std::size_t s = 0; s + 2 < n; ++s) {
        const Position end = remaining ? walks[walks[s].reached].step : walks[s].reached;
        if (end == dead)
            continue;
        const auto start = static_cast<std::int64_t>(s);
        const std::int64_t total = end - start - rowCount;
        if (!best || total > best->total)
            best = StreamLocation{start, total};
    }
    return best;
}

std::vector<RowLayout> parseRowLayouts(std::span<const std::uint8_t> package, std::int64_t start,
                                       int rowCount) {
    std::vector<RowLayout> layouts;
    layouts.reserve(static_cast<std::size_t>(std::max(rowCount, 0)));
    const auto n = static_cast<std::int64_t>(package.size());
    std::int64_t p = start;
    for (int row = 0; row < rowCount; ++row) {
        if (p < 0 || p >= n)
            fail(codeCountPastEnd, "Template stream parsing failed.");
        const std::int64_t count = package[static_cast<std::size_t>(p)];
        if (count == 0)
            fail(codeZeroCount, "Template stream parsing failed. Found zero row length.");
        if (count > n - p - 1)
            fail(codePayloadPastEnd, "Template stream parsing failed.");
        layouts.push_back(RowLayout{p + 1, count});
        p += 1 + count;
    }
    return layouts;
}

ByteBuffer packBitsRow(std::span<const std::uint8_t> row) {
    ByteBuffer out;
    out.reserve(row.size());
    std::size_t i = 0;
    while (i < row.size()) {
        const std::size_t run = runLength(row, i);
        if (run >= packBitsMinRepeat) {
            // repeat: header 1 - run as a signed byte, then the byte
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // literal: header j - 1, then j bytes, stopping right before a run of three or more
        std::size_t pos = i;
        while (pos < row.size() && pos - i < packBitsMaxLiteral &&
               runLength(row, pos) < packBitsMinRepeat)
            ++pos;
        out.push_back(static_cast<std::uint8_t>(pos - i - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                   row.begin() + static_cast<std::ptrdiff_t>(pos));
        i = pos;
    }
    return out;
}

ByteBuffer patchBitmap(ByteBuffer package, BackdropOrientation orientation,
                       const ByteBuffer& packedBitmap) {
    const BitmapSize size = targetBitmapSize(orientation);
    const auto rowBytes = static_cast<std::size_t>(size.rowBytes());
    const auto location = locateBitmapStream(package, size.rowCount());
    if (!location)
        fail(codeNoStream, "Could not locate bitmap stream in template.");
    const auto layouts = parseRowLayouts(package, location->start, size.rowCount());
    if (packedBitmap.size() != size.packedLength())
        fail(codeSizeMismatch, "Internal error: packed image size mismatch.");

    const std::span<const std::uint8_t> bitmap(packedBitmap);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const ByteBuffer packed = packBitsRow(bitmap.subspan(i * rowBytes, rowBytes));
        const auto allowed = static_cast<std::size_t>(layouts[i].payloadLen);
        if (packed.size() > allowed)
            fail(codeRowTooComplex, "Image is too complex for this template. Row " +
                                        std::to_string(i + 1) + " needs " +
                                        std::to_string(packed.size()) + " bytes, template allows " +
                                        std::to_string(allowed) + ".");
        // The slot keeps its length: the packed row, then no-op headers up to the end.
        const auto slot = package.begin() + layouts[i].payloadOffset;
        std::copy(packed.begin(), packed.end(), slot);
        std::fill(slot + static_cast<std::ptrdiff_t>(packed.size()),
                  slot + static_cast<std::ptrdiff_t>(allowed), packBitsNoOp);
    }
    return package;
}

} // namespace kestrelbay::NewtonBackdropBitmapPatcher
