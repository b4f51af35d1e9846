// The floor of decoding a PNG: its image data read from the file and inflated in a stream, the
// output thrown away, with no unfiltering and no pixels.
//
//   kb_inflate_floor zlib IN.png        zlib's inflate, 64 KiB pieces in and out
//   kb_inflate_floor isal IN.png        ISA-L's streaming inflate, the same pieces
//   kb_inflate_floor libdeflate IN.png  libdeflate, which inflates only whole buffers: the image
//                                       data and every inflated byte are in memory at once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t piece = 64 << 10;

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Hands the IDAT payloads to `take` in pieces; returns the inflated size IHDR implies, 0 when
// the file is not a PNG this reads.
std::size_t streamImageData(std::FILE* file,
                            const std::function<void(const unsigned char*, std::size_t)>& take) {
    unsigned char head[33];
    if (std::fread(head, 1, sizeof head, file) != sizeof head)
        return 0;
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const std::size_t bytes = std::size_t(head[24]) / 8 * std::size_t(channels[head[25] % 7]);
    const std::size_t inflated =
        std::size_t(bigEndian(&head[20])) * (1 + std::size_t(bigEndian(&head[16])) * bytes);
    std::vector<unsigned char> buffer(piece);
    unsigned char chunk[8];
    while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
        std::size_t left = bigEndian(chunk);
        const bool idat = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        while (left > 0) {
            const std::size_t n = std::fread(buffer.data(), 1, std::min(left, piece), file);
            if (n == 0)
                return 0;
            if (idat)
                take(buffer.data(), n);
            left -= n;
        }
        std::fseek(file, 4, SEEK_CUR); // CRC
    }
    return inflated;
}

} // namespace

int main(int argc, char** argv) {
    std::FILE* file = argc == 3 ? std::fopen(argv[2], "rb") : nullptr;
    if (!file) {
        std::fprintf(stderr, "usage: %s zlib|isal|libdeflate IN.png\n", argv[0]);
        return 2;
    }
    const std::string how = argv[1];
    std::vector<unsigned char> out(piece);
    std::size_t total = 0;
    std::size_t expected = 0;
    if (how == "zlib") {
        z_stream stream{};
        inflateInit(&stream);
        expected = streamImageData(file, [&](const unsigned char* data, std::size_t size) {
            stream.next_in = const_cast<unsigned char*>(data);
            stream.avail_in = uInt(size);
            while (stream.avail_in > 0) {
                stream.next_out = out.data();
                stream.avail_out = uInt(out.size());
                if (inflate(&stream, Z_NO_FLUSH) < 0)
                    return;
                total += out.size() - stream.avail_out;
            }
        });
        inflateEnd(&stream);
    } else if (how == "isal") {
        inflate_state state;
        isal_inflate_init(&state);
        state.crc_flag = ISAL_ZLIB;
        expected = streamImageData(file, [&](const unsigned char* data, std::size_t size) {
            state.next_in = const_cast<unsigned char*>(data);
            state.avail_in = std::uint32_t(size);
            while (state.avail_in > 0 && state.block_state != ISAL_BLOCK_FINISH) {
                state.next_out = out.data();
                state.avail_out = std::uint32_t(out.size());
                if (isal_inflate(&state) != ISAL_DECOMP_OK)
                    return;
                total += out.size() - state.avail_out;
            }
        });
    } else {
        std::vector<unsigned char> data;
        expected = streamImageData(file, [&](const unsigned char* bytes, std::size_t size) {
            data.insert(data.end(), bytes, bytes + size);
        });
        std::vector<unsigned char> whole(expected);
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        libdeflate_zlib_decompress(decompressor, data.data(), data.size(), whole.data(),
                                   whole.size(), &total);
        libdeflate_free_decompressor(decompressor);
    }
    std::fclose(file);
    return expected > 0 && total == expected ? 0 : 1;
}
