/*
 * Turns 8-bit gray pixels into a complete PNG in memory through libspng. One encoder context takes
 * the output option, then the header, then the pixels, and finally gives up the finished buffer.
 * Result codes pass through one check that turns a failure into a DomainError.
 */
#include "decoder/PngWriter.h"

#include "core/Types.h"
#include "decoder/PictureDecoder.h"

#include <cstdlib>
#include <memory>
#include <spng.h>
#include <stdexcept>

namespace kestrelbay::PictureDecoder {
namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void check(int result) {
    if (result != 0)
        throw DomainError(std::string(errorDomain), 5,
                          std::string("Could not write the PNG: ") + spng_strerror(result) + ".");
}

} // namespace

std::vector<std::uint8_t> encodeGrayPng(std::span<const std::uint8_t> gray, int width, int height) {
    // The signs are tested before the casts, which would turn a negative side into a huge size; 4
    // x 3 needs exactly 12 bytes.
    if (width <= 0 || height <= 0 || gray.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("gray pixels do not match their width and height");
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context)
        throw std::bad_alloc();
    check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr ihdr{std::uint32_t(width), std::uint32_t(height), 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0,
                   SPNG_INTERLACE_NONE};
    check(spng_set_ihdr(context.get(), &ihdr));
    // SPNG_FMT_PNG means the samples already match the header's format; finalizing also writes the
    // closing IEND chunk.
    check(spng_encode_image(context.get(), gray.data(), gray.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE));
    std::size_t length = 0;
    int error = 0;
    // Ownership of the malloc'd buffer passes to this function, hence the std::free after copying.
    void* buffer = spng_get_png_buffer(context.get(), &length, &error);
    check(error);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> png(bytes, bytes + length);
    std::free(buffer);
    return png;
}

} // namespace kestrelbay::PictureDecoder
