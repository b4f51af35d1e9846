#pragma once

#include "generation/PackageFiles.h"

#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdint>
#include <span>

// The files the commands write for the user: whole or not at all, and an existing file replaced
// only with --force.
namespace kestrelbay::CommandLine {

// The packed bitmap as the Newton shows it (stored level k as gray 255 - 17k), as a PNG file's
// bytes; a DomainError naming `path` when it cannot be encoded.
QByteArray pngBytes(const ByteBuffer& packedBitmap, BitmapSize size, const QString& path);

std::span<const std::uint8_t> bytesOf(const QByteArray& bytes);

// While it lives, the first Ctrl-C or SIGTERM goes to `handler`; a second one ends the program
// at once.
class StopSignals {
public:
    explicit StopSignals(void (*handler)(int));
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction savedInterrupt_ {};
    struct sigaction savedTerminate_ {};
};

// A stop handler that ends the program at once, except while writeOutputFiles puts files in
// place: it then waits until they are complete (or taken back), so that no temporary file is
// left behind.
extern "C" void endUnlessWriting(int signal);

// Writes every file or none (PackageGeneration::writeFilesAtomically). Without `force` an
// existing file, also one that appears meanwhile, is kept, and the error says to use --force.
void writeOutputFiles(std::span<const PackageGeneration::OutputFile> files, bool force);

} // namespace kestrelbay::CommandLine
