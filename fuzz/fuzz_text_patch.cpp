// Runs capacity detection and the three text patchers over arbitrary bytes. The first three
// bytes give the lengths (mod 32) of the title, installer and identifier texts that follow
// them; the rest is the package. No operation may change the package's length.
#include "core/Types.h"
#include "template/TemplateFields.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

using kestrelbay::BackdropOrientation;
using kestrelbay::ByteBuffer;
namespace patcher = kestrelbay::NewtonPkgPatcher;

std::string_view takeText(const std::uint8_t*& data, std::size_t& size, std::size_t length) {
    length = std::min(length, size);
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    data += length;
    size -= length;
    return text;
}

void requireLength(const ByteBuffer& package, std::size_t length) {
    if (package.size() != length) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const std::size_t titleLength = data[0] % 32;
    const std::size_t installerLength = data[1] % 32;
    const std::size_t identifierLength = data[2] % 32;
    data += 3;
    size -= 3;
    const std::string_view title = takeText(data, size, titleLength);
    const std::string_view installer = takeText(data, size, installerLength);
    const std::string_view identifier = takeText(data, size, identifierLength);

    ByteBuffer package(data, data + size);
    const std::size_t length = package.size();

    (void)patcher::installerCapacity(package);
    for (const BackdropOrientation orientation : kestrelbay::allOrientations) {
        (void)patcher::titleCapacity(package, kestrelbay::titlePlaceholder(orientation));
    }
    for (const BackdropOrientation orientation : kestrelbay::allOrientations) {
        (void)patcher::patchTitle(package, kestrelbay::titlePlaceholder(orientation), title);
        requireLength(package, length);
    }
    (void)patcher::patchInstallerName(package, installer);
    requireLength(package, length);
    (void)patcher::patchIdentifier(package, identifier);
    requireLength(package, length);
    return 0;
}
