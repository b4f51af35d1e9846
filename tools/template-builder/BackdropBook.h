#pragma once

#include "core/Types.h"

#include <string_view>

// A backdrop template: a package0 package with one Newton book part whose first content is
// the placeholder picture.
namespace kestrelbay::TemplateBuilder {

// The package name the template is installed under until it is patched.
constexpr std::string_view packageNamePlaceholder(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? "KESTRELBAY-H" : "KESTRELBAY-V";
}

ByteBuffer templatePackage(BackdropOrientation orientation);

} // namespace kestrelbay::TemplateBuilder
