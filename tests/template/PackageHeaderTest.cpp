/*
 * Checks that hasSignature looks only at the leading bytes while isComplete also needs the length
 * to match the recorded size. Each row of one table feeds the same bytes to both functions, so a
 * package with a good signature but a wrong length has to split their answers.
 */
#include "template/PackageHeader.h"

#include "core/Types.h"

#include <gtest/gtest.h>

namespace {

using kestrelbay::ByteBuffer;
using kestrelbay::NewtonPackage::hasSignature;
using kestrelbay::NewtonPackage::isComplete;

// A header with the given signature whose size field records `recordedSize`, padded with
// zeros to `length` bytes.
ByteBuffer package(std::string_view signature, std::uint32_t recordedSize, std::size_t length) {
    ByteBuffer bytes(length, 0x00);
    std::copy(signature.begin(), signature.end(), bytes.begin());
    // The size is stored big-endian: 200 is 0x000000C8, so the bytes from 0x1C on are 00 00 00 C8.
    // `length` must be at least 0x20, or these writes leave the buffer.
    for (int i = 0; i < 4; ++i)
        bytes[0x1C + i] = static_cast<std::uint8_t>(recordedSize >> (24 - 8 * i));
    return bytes;
}

struct HeaderCase {
    const char* label;
    ByteBuffer bytes;
    bool complete;
    // Rows that omit this take the value of `complete`, which must therefore stay declared before
    // it.
    bool withSignature = complete; // begins with a package's signature
};

TEST(PackageHeader, WholePackagesOnly) {
    const HeaderCase cases[] = {
        {"package0 of its recorded size", package("package0", 200, 200), true},
        {"package1 of its recorded size", package("package1", 0x34, 0x34), true},
        {"cut short", package("package0", 200, 180), false, true},
        {"padded", package("package0", 200, 220), false, true},
        {"other signature", package("package2", 200, 200), false},
        {"no signature", package("xxxxxxxx", 200, 200), false},
        {"shorter than the header", ByteBuffer{'p', 'a', 'c', 'k', 'a', 'g', 'e', '0'}, false,
         true},
        {"signature cut short", ByteBuffer{'p', 'a', 'c', 'k', 'a', 'g', 'e'}, false},
        {"empty", ByteBuffer{}, false},
    };
    for (const HeaderCase& c : cases) {
        EXPECT_EQ(isComplete(c.bytes), c.complete) << c.label;
        EXPECT_EQ(hasSignature(c.bytes), c.withSignature) << c.label;
    }
}

} // namespace
