#pragma once

#include "package/PackageFacts.h"

#include <optional>
#include <string>

// `inspect`: one file's facts, or why it has none, as lines for a person and as one JSON object.
// The command line and the web page show a package through these same functions.
namespace kestrelbay::PackageReader {

struct Inspection {
    std::string file;                  // as the user named it
    std::optional<PackageFacts> facts; // none: the file is not a package
    std::string problem;               // why not, a phrase such as "cannot be read: ..."
};

// Reads the facts; a file that is not a whole package gives an Inspection with its problem.
Inspection inspectPackage(std::string file, Bytes package);
Inspection unreadablePackage(std::string file, std::string problem);

bool isPackage(const Inspection& inspection);

// Lines ending in "\n": the file's name, then "  Name: ...", "  Version: ..." and so on; one
// line "file: problem" for a file that is not a package.
std::string inspectionText(const Inspection& inspection);
// One line of JSON with "\n": {"file": ..., "name": ..., ...}, or {"file": ..., "error": ...}.
std::string inspectionJson(const Inspection& inspection);

} // namespace kestrelbay::PackageReader
