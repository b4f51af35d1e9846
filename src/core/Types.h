#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelbay {

// A whole package (or a packed bitmap) in memory; offsets count from 0.
using ByteBuffer = std::vector<std::uint8_t>;

enum class BackdropOrientation { vertical, horizontal };
enum class DitherMode { off, floyd };
enum class OnOff { on, off };
enum class StatusLevel { ok, warning, error };

inline constexpr BackdropOrientation allOrientations[] = {BackdropOrientation::vertical,
                                                          BackdropOrientation::horizontal};
inline constexpr DitherMode allDitherModes[] = {DitherMode::off, DitherMode::floyd};
inline constexpr OnOff allOnOff[] = {OnOff::on, OnOff::off};

constexpr std::string_view rawValue(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? "horizontal" : "vertical";
}
constexpr std::string_view label(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? "Horizontal" : "Vertical";
}
// Only the exact raw value "horizontal" reads as horizontal.
constexpr BackdropOrientation orientationFromRaw(std::string_view raw) {
    return raw == "horizontal" ? BackdropOrientation::horizontal : BackdropOrientation::vertical;
}

constexpr std::string_view rawValue(DitherMode m) {
    return m == DitherMode::off ? "off" : "floyd";
}
constexpr std::string_view label(DitherMode m) {
    return m == DitherMode::off ? "Off" : "Floyd\u2013Steinberg";
}
// Only the exact raw value "off" turns dithering off.
constexpr DitherMode ditherModeFromRaw(std::string_view raw) {
    return raw == "off" ? DitherMode::off : DitherMode::floyd;
}

constexpr std::string_view rawValue(OnOff v) {
    return v == OnOff::on ? "on" : "off";
}
constexpr std::string_view label(OnOff v) {
    return v == OnOff::on ? "On" : "Off";
}
constexpr OnOff onOffFromBool(bool value) {
    return value ? OnOff::on : OnOff::off;
}
constexpr bool toBool(OnOff v) {
    return v == OnOff::on;
}

// The symbol each status level is shown with.
constexpr std::string_view symbolName(StatusLevel level) {
    switch (level) {
    case StatusLevel::ok:
        return "checkmark.circle";
    case StatusLevel::warning:
        return "exclamationmark.triangle";
    case StatusLevel::error:
        return "xmark.octagon";
    }
    return "checkmark.circle";
}

// How many characters a template's title field and installer-name area hold.
struct TemplateCaps {
    int titleMaxChars = 0;
    int installerMaxChars = 0;
    friend bool operator==(const TemplateCaps&, const TemplateCaps&) = default;
};

struct TemplateInfoItem {
    std::string id; // a fresh UUID per report
    std::string name;
    std::string value;
};

struct TemplateInfoReport {
    std::string title;
    std::vector<TemplateInfoItem> items;
};

// A failure of a component's work: its domain, a code, and the message shown to the user.
class DomainError : public std::runtime_error {
public:
    DomainError(std::string domain, int code, const std::string& message)
        : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::string message() const { return what(); }

private:
    std::string domain_;
    int code_;
};

struct BitmapSize {
    int width;
    int height;
    constexpr int rowBytes() const { return (width + 1) / 2; }
    constexpr int rowCount() const { return height; }
    constexpr std::size_t packedLength() const {
        return static_cast<std::size_t>(rowBytes()) * static_cast<std::size_t>(height);
    }
};

// The backdrop bitmap of each orientation.
constexpr BitmapSize targetBitmapSize(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? BitmapSize{435, 250} : BitmapSize{320, 365};
}

// The bundled template and its title placeholder, per orientation.
constexpr std::string_view templateResourceName(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? "LONGNAME-H-LONGNAME" : "LONGNAME-V-LONGNAME";
}
constexpr std::string_view titlePlaceholder(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? "SHORTTITLE-H" : "SHORTTITLE-V";
}
inline constexpr std::string_view templateExtension = "pkg";

} // namespace kestrelbay
