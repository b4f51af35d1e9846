#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace kestrelbay::NewtonBackdropBitmapPatcher {

namespace {

constexpr std::size_t minStreamPackageLength = 10;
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
    return p < package.size() && package[p] != 0 && package[p] < package.size() - p;
}

std::size_t runLength(std::span<const std::uint8_t> row, std::size_t i) {
    const std::size_t limit = std::min(row.size(), i + packBitsMaxRun);
    std::size_t end = i + 1;
    while (end < limit && row[end] == row[i])
        ++end;
    return end - i;
}

} // namespace

// Every position p where a record fits has one successor, p + 1 + L, always further on, so
// the positions form a forest whose roots are the positions where a record cannot be read
// (the end of the package among them). The chain of rowCount records from s exists when s
// lies at least rowCount levels deep, and its total is the path sum (all counts from a node
// down to its root) of s minus that of its rowCount-th successor. One backward pass gives
// depths, path sums and child lists; one preorder walk of each tree keeps the current root
// path indexed by depth, where the rowCount-th successor of a node is a plain lookup.
std::optional<StreamLocation> locateBitmapStream(std::span<const std::uint8_t> package,
                                                 int rowCount) {
    const std::size_t n = package.size();
    if (rowCount <= 0 || n < minStreamPackageLength)
        return std::nullopt;
    const auto k = static_cast<std::size_t>(rowCount);
    constexpr std::size_t none = SIZE_MAX;

    std::vector<std::size_t> depth(n + 1, 0);
    std::vector<std::int64_t> pathSum(n + 1, 0);
    std::vector<std::size_t> firstChild(n + 1, none);
    std::vector<std::size_t> nextSibling(n + 1, none);
    std::vector<std::size_t> roots{n};
    for (std::size_t p = n; p-- > 0;) {
        if (!recordFits(package, p)) {
            roots.push_back(p);
            continue;
        }
        const std::size_t next = p + 1 + package[p];
        depth[p] = depth[next] + 1;
        pathSum[p] = pathSum[next] + package[p];
        nextSibling[p] = firstChild[next];
        firstChild[next] = p;
    }

    std::optional<StreamLocation> best;
    std::vector<std::size_t> path(n + 1);
    std::vector<std::size_t> pending;
    for (const std::size_t root : roots) {
        pending.push_back(root);
        while (!pending.empty()) {
            const std::size_t p = pending.back();
            pending.pop_back();
            // Nodes still pending lie no higher than p, so path[0 ... depth[p]] is p's path.
            path[depth[p]] = p;
            for (std::size_t child = firstChild[p]; child != none; child = nextSibling[child])
                pending.push_back(child);
            if (depth[p] < k || p + 2 >= n)
                continue;
            const auto start = static_cast<std::int64_t>(p);
            const std::int64_t total = pathSum[p] - pathSum[path[depth[p] - k]];
            if (!best || total > best->total || (total == best->total && start < best->start))
                best = StreamLocation{start, total};
        }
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
