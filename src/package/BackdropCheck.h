#pragma once

#include "core/Types.h"
#include "package/Fault.h"
#include "package/PictReader.h"

#include <optional>
#include <span>
#include <vector>

// Whether a package is a backdrop book a Newton opens: one book part whose book frame has an
// identifier beginning "A!:", a title and a short title, the picture as its first content, a
// page that fits the screen and a table of contents that holds text only.
namespace kestrelbay::PackageReader {

// The application area of a MessagePad 2000/2100, landscape (portrait swaps the sides).
inline constexpr int screenLongSide = 434;
inline constexpr int screenShortSide = 320;
inline constexpr std::string_view backdropIsbnPrefix = "A!:";
inline constexpr std::size_t maxIsbnLength = 15;

struct BackdropCheck {
    std::vector<Fault> faults; // in the order found; empty when the package is valid
    std::optional<BackdropOrientation> orientation; // from the picture's size
    std::optional<PictReader::GrayPicture> picture; // when the first content decodes
    bool valid() const { return faults.empty(); }
};

BackdropCheck checkBackdropPackage(std::span<const std::uint8_t> package);

} // namespace kestrelbay::PackageReader
