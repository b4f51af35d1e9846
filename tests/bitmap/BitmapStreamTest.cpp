/*
 * Checks the search for a chain of length-prefixed row records in a package, and the parser that
 * turns such a chain into slots. The locate tests go through one helper that runs the fast search
 * and the exhaustive one on the same input, so the two are compared besides any fixed expectation.
 * Hand-made packages pin down edges and ties, and seeded random ones cover chance layouts. The
 * parser tests take a start and a row count, either from the search or written by hand.
 */
#include "ExhaustiveBitmapSearch.h"
#include "SyntheticTemplate.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace kestrelbay {
namespace {

using NewtonBackdropBitmapPatcher::locateBitmapStream;
using NewtonBackdropBitmapPatcher::parseRowLayouts;
using NewtonBackdropBitmapPatcher::RowLayout;
using NewtonBackdropBitmapPatcher::StreamLocation;

// A disagreement is recorded without ending the test, and the fast result is still returned for
// the caller's own checks.
std::optional<StreamLocation> locateChecked(const ByteBuffer& package, int rowCount) {
    const auto fast = locateBitmapStream(package, rowCount);
    EXPECT_EQ(fast, ExhaustiveBitmapSearch::locate(package, rowCount))
        << "size " << package.size() << ", rowCount " << rowCount;
    return fast;
}

struct LocateCase {
    std::string name;
    ByteBuffer package;
    int rowCount;
    std::optional<StreamLocation> expected;
};

TEST(LocateBitmapStream, CraftedChains) {
    // In the first case the record at 4 spans 3 bytes, so the next count is at 8; its 4 bytes end
    // at 13, the package size, and the total is 3 + 4 = 7. Dropping the last byte leaves that
    // record no room. In the tie case starts 4 and 5 both total 2, and 4 wins.
    const std::vector<LocateCase> cases = {
        {"last record ends at the last byte",
         {0, 0, 0, 0, 3, 9, 9, 9, 4, 9, 9, 9, 9},
         2,
         StreamLocation{4, 7}},
        {"last record one byte short", {0, 0, 0, 0, 3, 9, 9, 9, 4, 9, 9, 9}, 2, std::nullopt},
        {"zero count breaks one start, equal totals take the earliest",
         {2, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0},
         2,
         StreamLocation{4, 2}},
        {"larger total beats an earlier chain",
         {1, 9, 1, 9, 0, 2, 9, 9, 2, 9, 9, 0},
         2,
         StreamLocation{5, 4}},
        {"a start at n - 2 is never tried", {0, 0, 0, 0, 0, 0, 0, 0, 1, 7}, 1, std::nullopt},
        {"a start at n - 3 is tried", {0, 0, 0, 0, 0, 0, 0, 0, 2, 7, 7}, 1, StreamLocation{8, 2}},
        {"row count 0", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0, std::nullopt},
        {"negative row count", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, -1, std::nullopt},
        {"as many two-byte records as the package holds",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         6,
         StreamLocation{0, 6}},
        {"more rows than the package can hold",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         7,
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locateChecked(c.package, c.rowCount), c.expected) << c.name;
}

TEST(LocateBitmapStream, PackagesShorterThanTenBytesHoldNoStream) {
    // Nine bytes of value 1 would hold a one-row chain, yet the answer must be empty: the size
    // limit applies before any record is read.
    for (std::size_t size = 0; size < 10; ++size)
        for (const std::uint8_t value : {1, 2, 255})
            for (const int rowCount : {1, 2, 3})
                EXPECT_EQ(locateChecked(ByteBuffer(size, value), rowCount), std::nullopt)
                    << "size " << size << ", value " << int(value);
}

TEST(LocateBitmapStream, AgreesWithExhaustiveSearchOnRandomPackages) {
    std::mt19937 rng(20240611);
    const int maxCounts[] = {2, 4, 9, 40, 255};
    const int fixedRowCounts[] = {1, 2, 3, 250, 365};
    for (int round = 0; round < 160; ++round) {
        const int maxCount = maxCounts[round % 5];
        // Sizes from 0 up include packages under ten bytes and ones too small for the row count.
        ByteBuffer package(std::uniform_int_distribution<std::size_t>(0, 3000)(rng));
        std::uniform_int_distribution<int> count(1, maxCount);
        // About one byte in twelve is zero, which breaks chains at irregular places; the rest are
        // counts from 1 to maxCount.
        for (auto& byte : package)
            byte = rng() % 12 == 0 ? 0 : static_cast<std::uint8_t>(count(rng));
        // Odd rounds take a fixed row count and even ones a random one. Round 7, for example,
        // pairs 250 rows with counts of at most 9.
        const int rowCount = round % 2 ? fixedRowCounts[(round / 2) % 5]
                                       : std::uniform_int_distribution<int>(1, 400)(rng);
        locateChecked(package, rowCount);
    }
}

TEST(LocateBitmapStream, FindsTheLongStreamAmongRandomBytes) {
    std::mt19937 rng(7);
    for (const auto orientation : allOrientations) {
        const BitmapSize size = targetBitmapSize(orientation);
        // Small counts before the stream and a zero right after it: a chain that borrows
        // records from outside the stream trades its long rows for short ones.
        ByteBuffer package(777);
        // Counts here are at most 15 while a stream row has at least 100, so borrowing one record
        // in place of a row lowers the total by at least 85.
        for (auto& byte : package)
            byte = static_cast<std::uint8_t>(rng() % 16);
        const auto start = static_cast<std::int64_t>(package.size());
        for (int row = 0; row < size.rowCount(); ++row) {
            package.push_back(static_cast<std::uint8_t>(100 + rng() % 120));
            // The count is copied into i before the payload grows, since back() then returns
            // payload bytes.
            for (int i = package.back(); i > 0; --i)
                package.push_back(static_cast<std::uint8_t>(rng() % 16));
        }
        package.push_back(0);
        for (int i = 0; i < 500; ++i)
            package.push_back(static_cast<std::uint8_t>(rng()));
        const auto found = locateChecked(package, size.rowCount());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->start, start);
    }
}

TEST(ParseRowLayouts, ListsTheSlotsOfTheFoundStream) {
    const auto synthetic = SyntheticTemplate::make({1, 255, 7, 128, 2});
    const auto found = locateChecked(synthetic.bytes, 5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, synthetic.start);
    EXPECT_EQ(parseRowLayouts(synthetic.bytes, found->start, 5), synthetic.slots);
    // With no rows to read, even a start beyond the end gives an empty list and no error.
    EXPECT_EQ(parseRowLayouts(synthetic.bytes, 1000, 0), std::vector<RowLayout>{});
}

TEST(ParseRowLayouts, FailsOnBrokenRecords) {
    const std::string parseFailed = "Template stream parsing failed.";
    const std::string zeroLength = "Template stream parsing failed. Found zero row length.";
    // Records start at 0 (3 bytes), 4 (zero count), 5 (2 bytes) and 8, whose count of 9 has no
    // payload behind it.
    const ByteBuffer package = {3, 1, 1, 1, 0, 2, 1, 1, 9};
    struct Case {
        std::string name;
        ByteBuffer package;
        std::int64_t start;
        int rowCount;
        int code;
        std::string message;
    };
    // Code 10 means a record would start outside the package, 11 a zero count, 12 a payload
    // running past the end. In the last case two records fill bytes 0 to 4, so the third would
    // start at 5, the size, and gives 10 rather than 12.
    const std::vector<Case> cases = {
        {"zero count at the start", package, 4, 1, 11, zeroLength},
        {"zero count on the second row", package, 0, 2, 11, zeroLength},
        {"start at the end", package, 9, 1, 10, parseFailed},
        {"start beyond the end", package, 100, 1, 10, parseFailed},
        {"negative start", package, -1, 1, 10, parseFailed},
        {"first payload runs past the end", package, 8, 1, 12, parseFailed},
        {"second payload runs past the end", package, 5, 2, 12, parseFailed},
        {"payload one byte past the end", {1, 1, 2, 1}, 0, 2, 12, parseFailed},
        {"chain ends at the last byte, one row short", {1, 1, 2, 1, 1}, 0, 3, 10, parseFailed},
    };
    for (const auto& c : cases) {
        try {
            parseRowLayouts(c.package, c.start, c.rowCount);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const DomainError& error) {
            EXPECT_EQ(error.domain(), "NewtonBackdropBitmapPatcher") << c.name;
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
    }
}

} // namespace
} // namespace kestrelbay
