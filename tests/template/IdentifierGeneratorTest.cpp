/*
 * Checks how six bytes become a suffix of twelve hex digits, and where those bytes come from.
 * Lambdas stand in for the random source and the clock, so the choice between them and the
 * fallback's arithmetic can be tested with fixed values; the last test uses the system's own
 * sources.
 */
#include "template/IdentifierGenerator.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kestrelbay {
namespace {

bool isLowercaseHex12(const std::string& text) {
    return text.size() == 12 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(IdentifierSuffix, TwoDigitsPerByteHighNibbleFirst) {
    EXPECT_EQ(identifierSuffixFromBytes({0x01, 0xAB, 0x00, 0xFF, 0x10, 0x9C}), "01ab00ff109c");
    EXPECT_EQ(identifierSuffixFromBytes({}), "000000000000");
    // Mirrored pairs such as 0x0F and 0xF0 would expose swapped nibbles.
    EXPECT_EQ(identifierSuffixFromBytes({0x0F, 0xF0, 0x5A, 0xA5, 0x09, 0x90}), "0ff05aa50990");
}

TEST(IdentifierSuffix, UsesTheRandomBytesWhenTheyCome) {
    const IdentifierSources sources{
        [] { return IdentifierBytes{0x01, 0xAB, 0x00, 0xFF, 0x10, 0x9C}; },
        [] {
            ADD_FAILURE() << "clock read although the random source worked";
            return 0.0;
        }};
    EXPECT_EQ(randomIdentifierSuffix(sources), "01ab00ff109c");
}

// An empty optional reports that no random bytes came, which sends the generator to the fixed
// clock reading.
IdentifierSources failingRandomAt(double seconds) {
    return {[] { return std::optional<IdentifierBytes>{}; }, [seconds] { return seconds; }};
}

// The expected suffixes list the count's low six bytes, lowest first: 0x16E360 becomes 60, e3, 16
// and three zero bytes.
TEST(IdentifierSuffix, FallsBackToTheClockInMicroseconds) {
    const struct {
        double seconds;
        const char* suffix;
    } cases[] = {
        {1'700'000'000.0, "00401e18240a"}, // 0x00060A24181E4000 µs, top two bytes dropped
        {0.0, "000000000000"},
        {1.5, "60e316000000"},       // 1,500,000 µs = 0x16E360
        {0.0000015, "010000000000"}, // the fraction of a microsecond is dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(randomIdentifierSuffix(failingRandomAt(c.seconds)), c.suffix);
    }
}

TEST(IdentifierSuffix, ClockOutsideTheCountableRangeStillGivesASuffix) {
    // Negative, not a number, too large or infinite; the last is about 2^64 microseconds, just
    // past an unsigned 64-bit count. Converting such a value directly to an integer is undefined
    // in C++, so only the suffix's form is checked, not its digits.
    const double readings[] = {-1.0,
                               std::nan(""),
                               1e300,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               18446744073709.552};
    for (const double seconds : readings) {
        SCOPED_TRACE(seconds);
        EXPECT_TRUE(isLowercaseHex12(randomIdentifierSuffix(failingRandomAt(seconds))));
    }
}

TEST(IdentifierSuffix, SystemSourcesGiveFreshHexSuffixes) {
    // Needs a working random source on the test machine. Without it both suffixes below would come
    // from the clock and could match within one microsecond.
    EXPECT_TRUE(systemIdentifierSources().randomBytes().has_value());
    const std::string first = randomIdentifierSuffix();
    const std::string second = randomIdentifierSuffix();
    EXPECT_TRUE(isLowercaseHex12(first)) << first;
    EXPECT_TRUE(isLowercaseHex12(second)) << second;
    EXPECT_NE(first, second);
}

} // namespace
} // namespace kestrelbay
