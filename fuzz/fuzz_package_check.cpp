// Reads arbitrary bytes as a backdrop package. The reader may report any faults but must not
// crash, hang or allocate without bound, and what it calls valid must carry a whole picture of
// a backdrop's size.
#include "package/BackdropCheck.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrelbay;
    const PackageReader::BackdropCheck check =
        PackageReader::checkBackdropPackage(std::span(data, size));
    if (check.picture && check.picture->packed.size() != check.picture->size.packedLength()) {
        std::abort();
    }
    if (check.valid()) {
        if (!check.orientation || !check.picture) {
            std::abort();
        }
        const BitmapSize expected = targetBitmapSize(*check.orientation);
        if (check.picture->size.width != expected.width ||
            check.picture->size.height != expected.height) {
            std::abort();
        }
    }
    return 0;
}
