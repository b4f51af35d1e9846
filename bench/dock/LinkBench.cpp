// A 200 KB package install over a pseudo-terminal to the fake Newton, which reads and writes at
// the pace of a 38400 bit/s serial line (10 bits a byte). The figure that matters is "ratio":
// the time from link-up to the end of the session over the time the package's own frames need
// on that line; it should stay within 1.15. With one frame in flight, each LT waits only for
// its short LA, and each frame leaves 2 ms after the line has carried the one before.
#include "FakeNewtonLine.h"
#include "transport/NewtonConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

using namespace kestrelbay;

constexpr int lineSpeed = 38400;
constexpr std::size_t packageSize = 200'000;

// The vertical template's bytes over and over, so the frames carry what packages hold.
ByteBuffer largePackage() {
    QFile file(QStringLiteral(KB_VERTICAL_TEMPLATE));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    ByteBuffer package;
    while (package.size() < packageSize)
        package.insert(package.end(), bytes.begin(), bytes.end());
    package.resize(packageSize);
    return package;
}

// The wire bytes of the LTs that carry `lpkg`, numbered on from `dock` (1) and `stim` (2).
std::size_t packageFrameBytes(const ByteBuffer& package) {
    const ByteBuffer command = dock::encodeCommand(dock::loadPackage, package);
    std::size_t total = 0;
    std::uint8_t sequence = 3;
    for (std::size_t at = 0; at < command.size(); at += mnp::maxInformationField) {
        const std::size_t length = std::min(mnp::maxInformationField, command.size() - at);
        total += mnp::encodeFrame(
                     mnp::linkTransferBody(sequence++, std::span(command).subspan(at, length)))
                     .size();
    }
    return total;
}

void installAt38400(benchmark::State& state) {
    const ByteBuffer package = largePackage();
    const std::size_t framed = packageFrameBytes(package);
    const double lineSeconds = double(framed) * 10.0 / lineSpeed;
    for (auto _ : state) {
        fake::LineOptions line;
        line.bitsPerSecond = lineSpeed;
        line.limit = fake::Millis{300'000};
        auto newton = fake::FakeNewtonLine::onPty({}, line);
        transport::NewtonConnection connection(
            transport::LinkEndpoint::serial(QString::fromStdString(newton->devicePath())),
            {{"Backdrop.pkg", package}}, {});
        QEventLoop loop;
        QElapsedTimer clock;
        double seconds = 0.0;
        bool finished = false;
        QString error;
        QObject::connect(&connection, &transport::NewtonConnection::newtonConnected,
                         [&] { clock.start(); });
        QObject::connect(&connection, &transport::NewtonConnection::finished,
                         [&](const QString& failure) {
                             seconds = double(clock.nsecsElapsed()) / 1e9;
                             error = failure;
                             finished = true;
                             loop.quit();
                         });
        connection.start();
        if (!finished)
            loop.exec();
        const fake::LineResult result = newton->finish();
        if (!error.isEmpty() || result.packages.size() != 1 || result.packages[0] != package) {
            state.SkipWithError(error.isEmpty() ? "the package did not arrive whole"
                                                : error.toStdString().c_str());
            return;
        }
        state.SetIterationTime(seconds);
        state.counters["package_bytes"] = double(package.size());
        state.counters["framed_bytes"] = double(framed);
        state.counters["line_seconds"] = lineSeconds;
        state.counters["ratio"] = seconds / lineSeconds;
    }
}
BENCHMARK(installAt38400)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
