// How long the window's preview takes to follow a change, for a 24 MP photograph that is
// already loaded (decoding is not timed). The goal is 50 ms per update.
//
//   Newton view, tone change      a slider moved: the kept gray canvas is toned and quantised
//   Newton view, crop move        a drag step: the crop is drawn again, then as above
//   Colour view, crop move        the same drag step in the colour view
//   ... full decode               the same from a picture decoded at its full 6000 x 4000, the
//                                 most a picture can hand the drawing
//   New picture                   a new JPEG file loaded and both views drawn: by the decoder,
//                                 which decodes it once for both (decoder 1), or, as before the
//                                 decoder, loaded and drawn by Qt alone (decoder 0)
#include "PhotographLike.h"
#include "platform/NewtonView.h"
#include "platform/Picture.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace kestrelbay;

constexpr QSize photoSize{6000, 4000};

// The photograph as a JPEG file, written once.
const QString& photoFile() {
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("photo.jpg"));
        QImageWriter writer(file, "jpeg");
        writer.setQuality(90);
        writer.write(bench::photographLike(photoSize.width(), photoSize.height(), false));
        return file;
    }();
    return path;
}

// The photograph as the window holds it once loaded from its JPEG file.
const Picture& loadedPhoto() {
    static const Picture picture = *loadPicture(photoFile());
    return picture;
}

const Picture& fullPhoto() {
    static const Picture picture(
        bench::photographLike(photoSize.width(), photoSize.height(), false), photoSize);
    return picture;
}

const Picture& photo(const benchmark::State& state) {
    return state.range(0) == 0 ? loadedPhoto() : fullPhoto();
}

BitmapSize target(const benchmark::State& state) {
    return targetBitmapSize(allOrientations[std::size_t(state.range(1))]);
}

void report(benchmark::State& state, const Picture& picture) {
    state.counters["decoded_mp"] =
        double(picture.decoded().width()) * picture.decoded().height() / 1e6;
    state.counters["updates_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void newtonViewToneChange(benchmark::State& state) {
    const Picture& picture = photo(state);
    NewtonViewRenderer renderer;
    BitmapOptions options;
    renderer.render(picture, target(state), {}, options);
    int brightness = 0;
    for (auto _ : state) {
        options.tone.brightness = ++brightness % 200 - 100;
        benchmark::DoNotOptimize(renderer.render(picture, target(state), {}, options));
    }
    report(state, picture);
}

// Alternates between two placements, as a drag back and forth does, at the case's zoom.
CropPlacement dragStep(const benchmark::State& state, int step) {
    return {step % 2 == 0 ? 0.40 : 0.45, step % 2 == 0 ? 0.5 : 0.55, double(state.range(2))};
}

void newtonViewCropMove(benchmark::State& state) {
    const Picture& picture = photo(state);
    NewtonViewRenderer renderer;
    const BitmapOptions options{true, false, DitherMode::floyd, {10, 20, 1.2, true}};
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            renderer.render(picture, target(state), dragStep(state, ++step), options));
    report(state, picture);
}

void colourViewCropMove(benchmark::State& state) {
    const Picture& picture = photo(state);
    const BitmapSize size = target(state);
    int step = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            renderFinalCropPreview(picture, size.width, size.height, dragStep(state, ++step)));
    report(state, picture);
}

void newPicture(benchmark::State& state) {
    const BitmapSize size = target(state);
    const BitmapOptions options;
    for (auto _ : state) {
        QFile file(photoFile());
        file.open(QIODevice::ReadOnly);
        const Picture picture =
            state.range(0) == 1 ? *loadPicture(photoFile()) : *loadPicture(file);
        NewtonViewRenderer renderer;
        benchmark::DoNotOptimize(renderer.render(picture, size, {}, options));
        benchmark::DoNotOptimize(renderFinalCropPreview(picture, size.width, size.height));
    }
}

// {0: as loaded, 1: full decode} x {0: vertical, 1: horizontal} x zoom
void cases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"full_decode", "horizontal", "zoom"})
        ->ArgsProduct({{0, 1}, {0, 1}, {1, 2}})
        ->Unit(benchmark::kMillisecond);
}

void toneCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"full_decode", "horizontal"})
        ->ArgsProduct({{0, 1}, {0, 1}})
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(newPicture)
    ->ArgNames({"decoder", "horizontal"})
    ->ArgsProduct({{0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(newtonViewToneChange)->Apply(toneCases);
BENCHMARK(newtonViewCropMove)->Apply(cases)->UseRealTime();
BENCHMARK(colourViewCropMove)->Apply(cases)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    photoFile(); // written before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
