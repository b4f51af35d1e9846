#include "../../tests/bitmap/ExhaustiveBitmapSearch.h"
#include "bitmap/NewtonBackdropBitmapPatcher.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace kestrelbay;

constexpr int rowCount = 365;
constexpr int slotLength = 162;
constexpr std::size_t packageLength = 60 * 1024;
constexpr std::size_t streamStart = 1200;

// Like a vertical template: random bytes around a stream of 365 full-width slots whose
// payload bytes are small, so that chains starting inside the payloads run long.
const ByteBuffer& templateLikePackage() {
    static const ByteBuffer package = [] {
        std::mt19937 rng(1);
        ByteBuffer bytes(packageLength);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(rng());
        std::size_t p = streamStart;
        for (int row = 0; row < rowCount; ++row) {
            bytes[p++] = slotLength;
            for (int i = 0; i < slotLength; ++i)
                bytes[p++] = static_cast<std::uint8_t>(rng() % 15 + 1);
        }
        return bytes;
    }();
    return package;
}

// The bundled vertical template itself: its placeholder rows hold the bytes 0, 1 and 2, so
// nearly every start inside the picture begins a long chain.
const ByteBuffer& bundledVerticalTemplate() {
    static const ByteBuffer package = [] {
        std::ifstream file(KB_VERTICAL_TEMPLATE, std::ios::binary);
        return ByteBuffer(std::istreambuf_iterator<char>(file), {});
    }();
    return package;
}

template <const ByteBuffer& (*package)()>
void locateFast(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            NewtonBackdropBitmapPatcher::locateBitmapStream(package(), rowCount));
}

template <const ByteBuffer& (*package)()>
void locateExhaustive(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ExhaustiveBitmapSearch::locate(package(), rowCount));
}

BENCHMARK(locateFast<templateLikePackage>)->Unit(benchmark::kMicrosecond);
BENCHMARK(locateExhaustive<templateLikePackage>)->Unit(benchmark::kMicrosecond);
BENCHMARK(locateFast<bundledVerticalTemplate>)->Unit(benchmark::kMicrosecond);
BENCHMARK(locateExhaustive<bundledVerticalTemplate>)->Unit(benchmark::kMicrosecond);

void patchVerticalBitmap(benchmark::State& state) {
    const ByteBuffer& package = templateLikePackage();
    std::mt19937 rng(2);
    ByteBuffer bitmap(targetBitmapSize(BackdropOrientation::vertical).packedLength());
    for (auto& byte : bitmap)
        byte = static_cast<std::uint8_t>(rng());
    for (auto _ : state)
        benchmark::DoNotOptimize(NewtonBackdropBitmapPatcher::patchBitmap(
            package, BackdropOrientation::vertical, bitmap));
}
BENCHMARK(patchVerticalBitmap)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
