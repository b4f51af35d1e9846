/*
 * Collects what a package says about itself and words it as report lines. gatherFacts reads the
 * directory, lists the parts, and runs the full backdrop check only when a book part carries the
 * backdrop mark. packageFacts lets a directory fault escape, while checkPackage turns it into a
 * line. The backdrop result travels through an out parameter, so checkPackage can use it without
 * running the check again.
 */
#include "package/PackageFacts.h"

#include "package/ShownText.h"

#include <algorithm>
#include <cstdio>

namespace kestrelbay::PackageReader {
namespace {

// "A!:" in UTF-16BE: the start of every backdrop identifier.
constexpr std::uint8_t identifierMarker[] = {0x00, 0x41, 0x00, 0x21, 0x00, 0x3A};
constexpr std::size_t identifierDigits = 12;
// 66 years of 365 days are 24090, and the leap days from 1904 to 1968 add 17.
constexpr std::int64_t daysFrom1904To1970 = 24107;

// Damage and a missing slot both come back as nullopt, which sends bookIdentity on to its byte
// search.
std::optional<std::u16string> readableIsbn(Bytes package, const PartEntry& entry) {
    try {
        const Part part = readPart(package, entry);
        const auto book = slot(part, part.partFrame, "book");
        const auto isbn = book ? slot(part, *book, "isbn") : std::nullopt;
        return isbn ? text(part, *isbn) : std::nullopt;
    } catch (const PackageFault&) {
        return std::nullopt;
    }
}

struct BookIdentity {
    bool meantAsBackdrop = false;
    std::u16string isbn; // empty when it cannot be read
};

// A book whose isbn can be read says itself whether it is a backdrop; a damaged one that holds
// the identifier's mark was meant as one.
BookIdentity bookIdentity(Bytes package, const Directory& directory) {
    for (const PartEntry& entry : directory.parts) {
        if (entry.type != "book") {
            continue;
        }
        if (const auto isbn = readableIsbn(package, entry)) {
            if (isbn->starts_with(u"A!:")) {
                return {true, *isbn};
            }
            // A readable isbn settles the matter for this part, so its bytes are not searched; a
            // later book may still carry the mark.
            continue;
        }
        // subspan does no bounds check, so this counts on the directory entry lying inside the
        // package.
        const Bytes data = package.subspan(entry.start, entry.size);
        if (std::search(data.begin(), data.end(), std::begin(identifierMarker),
                        std::end(identifierMarker)) != data.end()) {
            // The isbn stays empty, so isKestrelbayIdentifier cannot accept it.
            return {true, {}};
        }
    }
    return {};
}

// Looks only at the length and the 12 digits, so the caller must have matched "A!:" already.
// "A!:0123456789ab" passes; with "AB" at the end it fails. The length test comes first because
// begin() + 3 needs that many characters.
bool isKestrelbayIdentifier(std::u16string_view isbn) {
    return isbn.size() == 3 + identifierDigits &&
           std::all_of(isbn.begin() + 3, isbn.end(),
                       [](char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

PackageFacts gatherFacts(Bytes package, std::optional<BackdropCheck>& backdrop) {
    const Directory directory = readDirectory(package);
    PackageFacts facts;
    facts.signature = directory.signature;
    facts.name = shownText(directory.name);
    facts.version = directory.version;
    facts.copyright = shownText(directory.copyright);
    facts.creationDate = directory.creationDate;
    facts.size = package.size();
    facts.relocationSize = directory.relocationSize;
    for (const PartEntry& entry : directory.parts) {
        // Flags 0x81 keep the low bits 01, which is newtonScript.
        facts.parts.push_back({entry.type, static_cast<PartKind>(entry.flags & kPartTypeMask),
                               entry.size, entry.flags});
    }
    const BookIdentity identity = bookIdentity(package, directory);
    facts.meantAsBackdrop = identity.meantAsBackdrop;
    if (facts.meantAsBackdrop) {
        // Left empty for other packages; callers may dereference it only when meantAsBackdrop is
        // set.
        backdrop = checkBackdropPackage(package);
        facts.backdropFaults = backdrop->faults;
        facts.kestrelbayBackdrop =
            facts.backdropFaults.empty() && isKestrelbayIdentifier(identity.isbn);
    }
    return facts;
}

} // namespace

std::string_view kindName(PartKind kind) {
    switch (kind) {
    case PartKind::protocol:
        return "protocol";
    case PartKind::newtonScript:
        return "NewtonScript";
    case PartKind::raw:
        return "raw";
    case PartKind::package:
        return "package";
    }
    // Reached only by a value outside the four enumerators.
    return "raw";
}

std::string describe(const PartFacts& part) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08X", static_cast<unsigned>(part.flags));
    return part.type + ", " + std::string(kindName(part.kind)) + ", " + std::to_string(part.size) +
           " bytes, flags " + flags;
}

PackageFacts packageFacts(Bytes package) {
    std::optional<BackdropCheck> backdrop;
    return gatherFacts(package, backdrop);
}

std::string dateText(std::uint32_t secondsSince1904, char separator) {
    // Days to a civil date, after H. Hinnant's days_from_civil inverse.
    const std::int64_t days = secondsSince1904 / 86400 - daysFrom1904To1970 + 719468;
    // The shifted count starts at March 1 of year 0, so a leap day ends its year. It is positive
    // for every input, so plain division rounds correctly. Input 3782844800 gives day 739143, era
    // 5, day of era 8658, year of era 23, day of year 258, shifted month 8: 14 November 2023.
    const std::int64_t era = days / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // Years here run from March, so January and February belong to the next calendar year.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const std::uint32_t second = secondsSince1904 % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld%c%02u:%02u:%02u",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), separator, second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

PackageCheck checkPackage(std::string_view fileName, Bytes package) {
    const std::string file(fileName);
    PackageCheck check;
    PackageFacts facts;
    try {
        facts = gatherFacts(package, check.backdrop);
    } catch (const PackageFault& fault) {
        check.lines.push_back(file + ": " + PackageReader::describe(fault.fault()));
        return check;
    }
    if (!facts.meantAsBackdrop) {
        // Valid means only that the package could be read; the parts are listed, not judged.
        check.valid = true;
        check.lines.push_back(file + ": a Newton package, not a backdrop");
        for (const PartFacts& part : facts.parts) {
            check.lines.push_back("  " + describe(part));
        }
        return check;
    }
    // gatherFacts has filled the optional whenever meantAsBackdrop is true.
    check.valid = check.backdrop->valid();
    const auto& faults = check.backdrop->faults;
    // The first fault shares the line with the file name and the others follow indented, so three
    // faults make three lines.
    check.lines.push_back(
        file + ": " + (faults.empty() ? std::string("ok") : PackageReader::describe(faults[0])));
    for (std::size_t i = 1; i < faults.size(); ++i) {
        check.lines.push_back("  " + PackageReader::describe(faults[i]));
    }
    return check;
}

} // namespace kestrelbay::PackageReader
