/*
 * Encodes previews and writes output files so that a stop signal does not cut a write short.
 * writeOutputFiles counts itself in writesInProgress; endUnlessWriting, installed by StopSignals,
 * either ends the program or leaves the signal for the last writer to act on.
 */
#include "cli/OutputFiles.h"

#include "cli/Commands.h"
#include "decoder/PngWriter.h"
#include "imaging/ShownGrays.h"

#include <atomic>
#include <cerrno>

namespace kestrelbay::CommandLine {
namespace {

std::atomic<int> writesInProgress{0};
std::atomic<int> deferredSignal{0};
// The handler touches these atomics, and only lock-free ones may be used in a signal handler.
static_assert(std::atomic<int>::is_always_lock_free);

// Raising the signal again under its default action lets the parent process see a death by signal
// instead of an ordinary exit.
void endBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

class WriteInProgress {
public:
    WriteInProgress() { ++writesInProgress; }
    ~WriteInProgress() {
        // With two writers the count goes from 2 to 1 and nothing happens; at 0 the stored signal
        // is taken once and ends the program.
        if (--writesInProgress == 0)
            if (const int signal = deferredSignal.exchange(0))
                endBySignal(signal);
    }
    WriteInProgress(const WriteInProgress&) = delete;
    WriteInProgress& operator=(const WriteInProgress&) = delete;
};

} // namespace

extern "C" void endUnlessWriting(int signal) {
    if (writesInProgress > 0)
        deferredSignal = signal;
    else
        endBySignal(signal);
}

StopSignals::StopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // The handler serves once per signal, so a second Ctrl-C during a long write takes the default
    // action and ends the program.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &savedInterrupt_);
    ::sigaction(SIGTERM, &action, &savedTerminate_);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGTERM, &savedTerminate_, nullptr);
}

// `path` only labels the error message; nothing is written here.
QByteArray pngBytes(const ByteBuffer& packedBitmap, BitmapSize size, const QString& path) {
    const std::vector<std::uint8_t> grays = shownGrays(packedBitmap, size);
    try {
        const std::vector<std::uint8_t> png =
            PictureDecoder::encodeGrayPng(grays, size.width, size.height);
        return QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    } catch (const std::exception& error) {
        throw DomainError(
            std::string(PackageGeneration::fileDomain), 1,
            QStringLiteral("%1: %2").arg(path, QString::fromUtf8(error.what())).toStdString());
    }
}

// A view, valid only while `bytes` lives unchanged.
std::span<const std::uint8_t> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

void writeOutputFiles(std::span<const PackageGeneration::OutputFile> files, bool force) {
    using namespace PackageGeneration;
    const WriteInProgress inProgress;
    try {
        writeFilesAtomically(files, force ? ExistingFile::replace : ExistingFile::keep);
    } catch (const DomainError& error) {
        // Only a file that already exists, met without --force, gets the hint; other errors pass
        // on unchanged.
        if (error.domain() != fileDomain || error.code() != EEXIST || force)
            throw;
        throw DomainError(std::string(cliDomain), 1,
                          error.message() + " Use --force to replace it.");
    }
}

} // namespace kestrelbay::CommandLine
