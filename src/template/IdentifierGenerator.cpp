/*
 * Turns six bytes into a suffix of hexadecimal digits. The bytes come from the random source of
 * the given pair, or from its clock when the random source yields nothing. The overload without
 * arguments uses the system's pair; a caller can pass its own functions instead.
 */
#include "template/IdentifierGenerator.h"

#include <chrono>
#include <sys/random.h>

namespace kestrelbay {

namespace {

constexpr std::string_view hexAlphabet = "0123456789abcdef";

std::optional<IdentifierBytes> systemRandomBytes() {
    IdentifierBytes bytes{};
    const ssize_t filled = getrandom(bytes.data(), bytes.size(), 0);
    // A partial fill counts as a failure just as -1 does, so zeros left from the initialisation
    // are never passed off as random.
    if (filled != static_cast<ssize_t>(bytes.size())) {
        return std::nullopt;
    }
    return bytes;
}

double systemSecondsSince1970() {
    using Seconds = std::chrono::duration<double>;
    return std::chrono::duration_cast<Seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Readings before 1970, past 2^64 microseconds, or NaN give 0 rather than an undefined cast.
std::uint64_t microsecondsSince1970(double seconds) {
    constexpr double twoToThe64 = 18446744073709551616.0;
    const double microseconds = seconds * 1'000'000.0;
    // Written as a negated range because every comparison with NaN is false, which sends NaN into
    // this branch too.
    if (!(microseconds >= 0.0 && microseconds < twoToThe64)) {
        return 0;
    }
    return static_cast<std::uint64_t>(microseconds);
}

// The six least significant bytes of the microsecond count, least significant first.
IdentifierBytes clockBytes(double seconds) {
    const std::uint64_t t = microsecondsSince1970(seconds);
    IdentifierBytes bytes{};
    // The two highest bytes are dropped, so the value repeats after 2^48 microseconds, about 8.9
    // years. A count of 0x010203040506 gives 06 05 04 03 02 01.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<std::uint8_t>((t >> (8 * k)) & 0xFF);
    }
    return bytes;
}

} // namespace

IdentifierSources systemIdentifierSources() {
    return {systemRandomBytes, systemSecondsSince1970};
}

std::string identifierSuffixFromBytes(const IdentifierBytes& bytes) {
    std::string suffix;
    suffix.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        suffix.push_back(hexAlphabet[byte >> 4]);
        suffix.push_back(hexAlphabet[byte & 0x0F]);
    }
    return suffix;
}

std::string randomIdentifierSuffix(const IdentifierSources& sources) {
    // An unset random function is treated like one that failed; the clock function must then be
    // callable.
    const auto random = sources.randomBytes ? sources.randomBytes() : std::nullopt;
    return identifierSuffixFromBytes(random ? *random : clockBytes(sources.secondsSince1970()));
}

std::string randomIdentifierSuffix() {
    return randomIdentifierSuffix(systemIdentifierSources());
}

} // namespace kestrelbay
