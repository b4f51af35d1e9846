#pragma once

#include "package/BackdropCheck.h"
#include "package/PackageReader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a Newton owner wants to know of a package before installing it, and whether it is a
// backdrop: the facts behind `check` and `inspect`, for every front end alike.
namespace kestrelbay::PackageReader {

// The low two bits of a part's flags.
enum class PartKind { protocol, newtonScript, raw, package };

std::string_view kindName(PartKind kind); // "protocol", "NewtonScript", "raw", "package"

struct PartFacts {
    std::string type; // four characters, such as "book" or "auto"
    PartKind kind;
    std::size_t size;
    std::uint32_t flags;
};

// "book, NewtonScript, 1296 bytes, flags 0x00000081"
std::string describe(const PartFacts& part);

struct PackageFacts {
    std::string signature; // "package0" or "package1"
    std::string name;      // UTF-8, as all texts here
    std::uint32_t version = 0;
    std::string copyright;          // empty when there is none
    std::uint32_t creationDate = 0; // seconds since 1904-01-01 00:00, the Newton's local time
    std::size_t size = 0;
    std::size_t relocationSize = 0; // 0 without a relocation area
    std::vector<PartFacts> parts;
    // A book part whose isbn begins "A!:", the mark the Newton's backdrop pickers look for.
    bool meantAsBackdrop = false;
    std::vector<Fault> backdropFaults; // when meant as a backdrop: empty when it is a valid one
    // A valid backdrop whose identifier has the form Kestrelbay gives it: "A!:" and 12
    // lowercase hexadecimal digits.
    bool kestrelbayBackdrop = false;

    bool isBackdrop() const { return meantAsBackdrop && backdropFaults.empty(); }
};

// Throws PackageFault when the file is not a whole package (readDirectory); a damaged backdrop
// is still a package, with its faults in backdropFaults.
PackageFacts packageFacts(Bytes package);

// "2023-11-14 22:13:20"; `separator` stands between the date and the time.
std::string dateText(std::uint32_t secondsSince1904, char separator = ' ');

// `check` on one file: every backdrop check for a package meant as a backdrop, the list of its
// parts for any other package.
struct PackageCheck {
    std::vector<std::string> lines; // the first names the file
    bool valid = false;             // false: damaged, as a package or as a backdrop
    std::optional<BackdropCheck> backdrop;
};

PackageCheck checkPackage(std::string_view fileName, Bytes package);

} // namespace kestrelbay::PackageReader
