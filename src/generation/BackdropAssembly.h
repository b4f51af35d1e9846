#pragma once

#include "core/Types.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// The plain-C++ heart of the Generate Package action: the template read back as a package, its
// text fields and bitmap patched, and the result read back as a backdrop before anyone saves it.
namespace kestrelbay::PackageGeneration {

inline constexpr std::string_view idPrefix = "A!:";
inline constexpr int minimumCapacity = 12;
inline constexpr std::string_view templateCapsDomain = "TemplateCaps";
inline constexpr std::string_view templatePackageDomain = "TemplatePackage";
inline constexpr std::string_view patcherDomain = "NewtonPkgPatcher";

// Error codes of templatePackageDomain.
inline constexpr int templateIncomplete = 1;
inline constexpr int templateUnreadable = 2;
inline constexpr int packageRefused = 3;

// Refuses bytes that are not one whole Newton package: cut short, with bytes appended, or with
// a directory or an object the package reader does not accept (a part count beyond the part
// entries, two part sizes that differ, a ref outside its part, ...). Throws
// DomainError("TemplatePackage", 1, "Template is not a complete Newton package.") or
// DomainError("TemplatePackage", 2, "Template is not a valid Newton package: <the reader's
// fault, naming the field and its file offset>.").
void requireWholeTemplate(std::span<const std::uint8_t> package);

// The capacities of the template's title field and installer-name area, measured. Throws
// DomainError("TemplateCaps", 1, ...) when either cannot be.
TemplateCaps measureTemplateCaps(const ByteBuffer& package, BackdropOrientation orientation);

// Throws DomainError("TemplateCaps", 2, ...) when either capacity is below 12.
void requireMinimumCaps(TemplateCaps caps);

// What goes into the template's text fields.
struct BackdropTexts {
    BackdropOrientation orientation;
    TemplateCaps caps;
    std::string name;       // the internal name, exactly 12 characters
    std::string identifier; // "A!:" and 12 hexadecimal digits
};

// The packed 4-bit picture of the given size; called once the text fields are in place.
using BitmapEncoder = std::function<ByteBuffer(BitmapSize size)>;

// Writes the texts (the pipeline's errors 200, 202 and 203, in that order), the encoded picture
// and its rows into the template, and reads the result as `check` does: a package the reader
// refuses is never returned. Throws DomainError("TemplatePackage", 3, "The finished package
// would not pass the package check: <fault>. Nothing was saved.") for one it refuses.
ByteBuffer assembleBackdrop(ByteBuffer package, const BackdropTexts& texts,
                            const BitmapEncoder& encode);

} // namespace kestrelbay::PackageGeneration
