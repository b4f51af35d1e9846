/*
 * Runs packageFacts over the bytes of a package and renders the outcome as indented text or as a
 * line of JSON. An Inspection carries either facts or a problem, set by inspectPackage or
 * unreadablePackage, and the presence of facts decides which form the two renderers give. The JSON
 * is joined by hand from finished pieces, so a value must already be encoded when it reaches
 * field.
 */
#include "package/PackageReport.h"

#include <cstdio>

namespace kestrelbay::PackageReader {
namespace {

std::string backdropText(const PackageFacts& facts) {
    if (!facts.meantAsBackdrop)
        return "no";
    // Damage is tested before the maker, so a damaged backdrop is never reported as a plain yes.
    // Only the first fault is shown here; the JSON lists them all.
    if (!facts.backdropFaults.empty())
        return "meant as one, but damaged: " + describe(facts.backdropFaults.front());
    return facts.kestrelbayBackdrop ? "yes, made by Kestrelbay" : "yes, not made by Kestrelbay";
}

// A KB is 1000 bytes here: 1536 gives "1536 bytes (1.5 KB)".
std::string sizeText(std::size_t bytes) {
    char kilobytes[32];
    std::snprintf(kilobytes, sizeof kilobytes, "%.1f KB", double(bytes) / 1000.0);
    return std::to_string(bytes) + " bytes (" + kilobytes + ")";
}

// A JSON string: quotes, backslashes and control characters escaped, the rest as UTF-8.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        } else {
            // UTF-8 bytes from 0x80 up arrive here because the test above compares them as
            // unsigned; as negative chars they would count as control characters.
            out += c;
        }
    }
    return out + "\"";
}

// Only the name is quoted. The value goes in as it stands, so text has to pass through quoted
// first, while numbers, booleans and arrays do not.
std::string field(std::string_view name, const std::string& value) {
    return quoted(name) + ":" + value;
}

std::string boolean(bool value) {
    return value ? "true" : "false";
}

// GCC 12 at -O3 warns falsely that joining a literal and a temporary string may overlap (GCC
// bug 105651); the JSON from here on is built from such joins.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

std::string partJson(const PartFacts& part) {
    return "{" + field("type", quoted(part.type)) + "," +
           field("kind", quoted(kindName(part.kind))) + "," +
           field("size", std::to_string(part.size)) + "," +
           field("flags", std::to_string(part.flags)) + "}";
}

// format must return a std::string holding finished JSON. The comma goes before each item but the
// first, so an empty vector gives "[]".
template <typename T, typename Format>
std::string array(const std::vector<T>& items, Format format) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i > 0 ? "," : "") + format(items[i]);
    return out + "]";
}

} // namespace

Inspection inspectPackage(std::string file, Bytes package) {
    try {
        // Done before file is moved from, so that the handler below still has the name when this
        // throws. Exceptions other than PackageFault go on to the caller.
        PackageFacts facts = packageFacts(package);
        return {std::move(file), std::move(facts), {}};
    } catch (const PackageFault& fault) {
        return {std::move(file), std::nullopt,
                "not a Newton package: " + std::string(fault.what())};
    }
}

Inspection unreadablePackage(std::string file, std::string problem) {
    return {std::move(file), std::nullopt, "cannot be read: " + std::move(problem)};
}

bool isPackage(const Inspection& inspection) {
    return inspection.facts.has_value();
}

std::string inspectionText(const Inspection& inspection) {
    if (!inspection.facts)
        return inspection.file + ": " + inspection.problem + "\n";
    const PackageFacts& facts = *inspection.facts;
    std::string text = inspection.file + "\n";
    // Appends to text through its reference capture, so the order of the calls is the order of the
    // lines.
    const auto line = [&](std::string_view label, const std::string& value) {
        text += "  " + std::string(label) + ": " + value + "\n";
    };
    line("Name", facts.name);
    line("Version", std::to_string(facts.version));
    line("Copyright", facts.copyright.empty() ? "none" : facts.copyright);
    line("Created", dateText(facts.creationDate));
    line("Size", sizeText(facts.size));
    line("Format", facts.signature + (facts.relocationSize > 0
                                          ? ", with " + std::to_string(facts.relocationSize) +
                                                " bytes of relocation data"
                                          : ""));
    for (std::size_t i = 0; i < facts.parts.size(); ++i)
        line("Part " + std::to_string(i + 1), describe(facts.parts[i]));
    line("Backdrop", backdropText(facts));
    return text;
}

// Both forms are one object on one line ending in a line feed, and quoted escapes any line feed
// within a value, so the results for several files can be written one after another. An object
// with "error" has none of the package fields.
std::string inspectionJson(const Inspection& inspection) {
    if (!inspection.facts)
        return "{" + field("file", quoted(inspection.file)) + "," +
               field("error", quoted(inspection.problem)) + "}\n";
    const PackageFacts& facts = *inspection.facts;
    return "{" + field("file", quoted(inspection.file)) + "," + field("name", quoted(facts.name)) +
           "," + field("version", std::to_string(facts.version)) + "," +
           field("copyright", quoted(facts.copyright)) + "," +
           field("created", quoted(dateText(facts.creationDate, 'T'))) + "," +
           field("size", std::to_string(facts.size)) + "," +
           field("signature", quoted(facts.signature)) + "," +
           field("relocationSize", std::to_string(facts.relocationSize)) + "," +
           field("parts", array(facts.parts, partJson)) + "," +
           field("backdrop", boolean(facts.isBackdrop())) + "," +
           field("kestrelbayBackdrop", boolean(facts.kestrelbayBackdrop)) + "," +
           field("backdropFaults",
                 array(facts.backdropFaults, [](const Fault& f) { return quoted(describe(f)); })) +
           "}\n";
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace kestrelbay::PackageReader
