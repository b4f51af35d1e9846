// Many pictures at once: the folders expanded, every package named before any is made, the
// pictures converted on worker threads, and the outcome reported as it arrives.
#include "cli/Generate.h"
#include "cli/OutputFiles.h"
#include "cli/Progress.h"
#include "decoder/PictureDecoder.h"
#include "generation/NativePath.h"
#include "generation/PackageGeneration.h"
#include "generation/PackageNaming.h"

#include <QDir>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestrelbay::CommandLine {
namespace {

struct BatchPicture {
    QString path;
    QString name;     // the package name, already cut to 12 characters
    bool nameTrimmed; // the cut took something away
    QString fileName; // unique within the batch
};

// The extensions, in lower case, of the formats a picture can be read in.
const QSet<QString>& pictureExtensions() {
    static const QSet<QString> extensions = [] {
        QSet<QString> found;
        for (const std::string_view extension : PictureDecoder::pictureExtensions)
            found.insert(QString::fromLatin1(extension.data(), qsizetype(extension.size())));
        return found;
    }();
    return extensions;
}

bool hasPictureName(const std::filesystem::path& name) {
    const std::string extension = name.extension().string();
    return extension.size() > 1 &&
           pictureExtensions().contains(QString::fromStdString(extension.substr(1)).toLower());
}

bool isHidden(const std::filesystem::path& name) {
    return name.string().starts_with('.');
}

// What a folder gives a batch: its pictures, and what was passed over with the reason.
struct FolderPictures {
    QStringList pictures;
    QStringList skipped; // "path: reason"
};

// The picture files in a folder by their extension, hidden ones left out, names read as the
// system gives them. A folder that cannot be read and an entry with a picture's name that is
// no regular file (a pipe, a device, a socket) are passed over, with the reason. Links to
// folders are not followed, so a loop of links is harmless.
void collectPictures(const std::filesystem::path& folder, bool recursive, FolderPictures& found) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    const auto skip = [&](const fs::path& path, const QString& reason) {
        found.skipped.append(NativePath::readable(NativePath::fromNative(path.string())) +
                             QStringLiteral(": ") + reason);
    };
    if (error) {
        skip(folder, QString::fromLocal8Bit(error.message()));
        return;
    }
    for (const fs::directory_entry& entry : entries) {
        const fs::path name = entry.path().filename();
        if (isHidden(name))
            continue;
        const fs::file_status status = entry.status(error);
        if (fs::is_directory(status)) {
            if (recursive && !entry.is_symlink(error))
                collectPictures(entry.path(), recursive, found);
        } else if (hasPictureName(name)) {
            if (fs::is_regular_file(status))
                found.pictures.append(NativePath::fromNative(entry.path().string()));
            else if (fs::exists(status))
                skip(entry.path(), QStringLiteral("not a regular file"));
        }
    }
}

// Every input in order, a folder standing for its pictures (sorted by path), and an input
// named twice by the same cleaned path taken once; two names of one file (links) are two
// pictures. Anything that is not a folder is taken as a picture, so that a missing or
// unreadable file is reported as such.
FolderPictures expandedInputs(const GenerateCommand& command) {
    FolderPictures expanded;
    QSet<QString> seen;
    const auto add = [&](const QString& picture) {
        if (!seen.contains(picture)) {
            seen.insert(picture);
            expanded.pictures.append(picture);
        }
    };
    for (const QString& input : command.pictures) {
        const QString cleaned = QDir::cleanPath(input);
        std::error_code error;
        if (!std::filesystem::is_directory(NativePath::toNative(cleaned), error)) {
            add(cleaned);
            continue;
        }
        FolderPictures folder;
        collectPictures(NativePath::toNative(cleaned), command.recursive, folder);
        std::sort(folder.pictures.begin(), folder.pictures.end());
        for (const QString& picture : folder.pictures)
            add(picture);
        expanded.skipped += folder.skipped;
    }
    return expanded;
}

// "<stem>.pkg", or "<stem> 2.pkg", "<stem> 3.pkg", ... for a stem taken earlier in the batch.
// Stems are compared without case, as on the FAT file systems that carry packages to a Newton.
QString uniqueFileName(const QString& stem, QSet<QString>& taken) {
    QString candidate = stem;
    for (int number = 2; taken.contains(candidate.toCaseFolded()); ++number)
        candidate = QStringLiteral("%1 %2").arg(stem).arg(number);
    taken.insert(candidate.toCaseFolded());
    return candidate + QString::fromUtf8(PackageNaming::packageFileExtension);
}

std::vector<BatchPicture> planBatch(const GenerateCommand& command, const QStringList& pictures) {
    const bool fromFile = command.nameSource.value_or(NameSource::file) == NameSource::file;
    std::vector<BatchPicture> plan;
    QSet<QString> taken;
    for (const QString& path : pictures) {
        bool trimmed = false;
        const QString name =
            packageNameRule(fromFile ? nameFromFile(path) : command.settings.name, trimmed);
        const std::string stem = PackageNaming::sanitizedFileName(
            PackageNaming::internalPackageName(name.toStdString()));
        plan.push_back({path, name, trimmed, uniqueFileName(QString::fromStdString(stem), taken)});
    }
    return plan;
}

// What one worker's picture may take: a 24 MP JPEG or a 12 MP PNG, decoded at a reduced scale,
// takes well under it.
constexpr qint64 memoryPerWorker = qint64(40) << 20;
// What a picture takes beside its decoded pixels: the decoder's own buffers, the reduced and
// drawn images, the package.
constexpr qint64 workingMemory = qint64(8) << 20;

int workerCount(const GenerateCommand& command, std::size_t pictures) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long jobs = command.jobs > 0 ? command.jobs : std::max(1L, online);
    return static_cast<int>(std::min<long>(jobs, static_cast<long>(pictures)));
}

// The signal that asked a batch to stop, 0 while none has. The first SIGINT or SIGTERM lets
// the pictures in hand finish and starts no more; a second one ends the program at once.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void requestStop(int signal) {
    stopSignal = signal;
}

// The finished pictures, handed from the workers to the thread that reports them.
class Finished {
public:
    void add(std::size_t index, PictureOutcome outcome) {
        {
            const std::lock_guard lock(mutex_);
            outcomes_.emplace_back(index, std::move(outcome));
        }
        changed_.notify_one();
    }

    void workerStarted() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }

    void workerDone() {
        {
            const std::lock_guard lock(mutex_);
            --running_;
        }
        changed_.notify_one();
    }

    // Whatever has arrived, waiting at most `timeout` for something; false once every worker
    // is done and everything was taken.
    bool take(std::chrono::milliseconds timeout,
              std::deque<std::pair<std::size_t, PictureOutcome>>& taken) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return !outcomes_.empty() || running_ == 0; });
        taken = std::exchange(outcomes_, {});
        return running_ > 0 || !taken.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::size_t, PictureOutcome>> outcomes_;
    int running_ = 0;
};

// The memory the pictures being converted may take together. Pictures are let in in turn, each
// once its footprint fits beside the others', or alone when it is larger than the whole budget;
// so a format decoded whole at full size slows a batch down instead of filling the memory.
class MemoryBudget {
public:
    explicit MemoryBudget(qint64 bytes) : limit_(bytes) {}

    class Share {
    public:
        Share(MemoryBudget& budget, qint64 bytes) : budget_(budget), bytes_(bytes) {
            budget_.acquire(bytes_);
        }
        ~Share() { budget_.release(bytes_); }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

    private:
        MemoryBudget& budget_;
        qint64 bytes_;
    };

private:
    void acquire(qint64 bytes) {
        std::unique_lock lock(mutex_);
        const std::uint64_t turn = nextTurn_++;
        changed_.wait(lock,
                      [&] { return turn == serving_ && (used_ == 0 || used_ + bytes <= limit_); });
        ++serving_;
        used_ += bytes;
        changed_.notify_all();
    }

    void release(qint64 bytes) {
        {
            const std::lock_guard lock(mutex_);
            used_ -= bytes;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const qint64 limit_;
    qint64 used_ = 0;
    std::uint64_t nextTurn_ = 0;
    std::uint64_t serving_ = 0;
};

// Whether the system starts one more thread now. Qt's pool drops a task whose thread fails to
// start and then waits for it for ever, so a worker goes to the pool only once a thread of
// its own has just started and ended.
bool canStartThread() {
    try {
        std::thread([] {}).join();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Makes every pixel buffer of a few megabytes its own mapping, given back to the system when
// freed. Left to itself, glibc raises that threshold to the largest buffer freed so far, so
// after the first picture the decoded pixels come from per-thread heaps, which keep what the
// pictures leave behind and grow past the memory budget. A threshold the user set is kept.
void returnLargeBuffersToTheSystem() {
#if defined(__GLIBC__)
    constexpr int ownMappingBytes = 4 << 20;
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr)
        ::mallopt(M_MMAP_THRESHOLD, ownMappingBytes);
#endif
}

// A picture's outcome; none when a stop signal came before it was taken in hand.
using Work = std::function<std::optional<PictureOutcome>(std::size_t index)>;
using Report = std::function<void(std::size_t index, const PictureOutcome& outcome)>;

using Clock = std::chrono::steady_clock;
// After a stop signal, what the pictures in hand have to finish: a picture that takes longer
// is left unfinished, so that the batch ends within a second.
constexpr std::chrono::milliseconds stopGrace{700};

// Runs `work` for every index on `workers` threads, so at most that many pictures are in memory
// at once, until a stop signal arrives. `report` runs on the calling thread as each outcome
// arrives, and `tick` at least ten times a second. The workers are threads of Qt's global pool:
// Qt's own image operations then run on the worker that calls them instead of spreading over
// the pool, which the other workers keep busy anyway. False when a stop signal left pictures
// unfinished: no package is then half written, but the workers still run and cannot be waited
// for, and no further package may be written, so the program has to end.
bool convertInParallel(std::size_t count, int workers, const Work& work, const Report& report,
                       const std::function<void()>& tick) {
    std::atomic<std::size_t> next{0};
    Finished finished;
    const auto convertNext = [&] {
        for (std::size_t index = next++; index < count && stopSignal == 0; index = next++) {
            if (std::optional<PictureOutcome> outcome = work(index))
                finished.add(index, *std::move(outcome));
        }
        finished.workerDone();
    };
    QThreadPool& pool = *QThreadPool::globalInstance();
    pool.setMaxThreadCount(std::max(pool.maxThreadCount(), workers));
    int started = 0;
    for (; started < workers && canStartThread(); ++started) {
        finished.workerStarted();
        pool.start(convertNext);
    }
    if (started == 0) {
        finished.workerStarted();
        convertNext(); // the system has no thread to spare: convert on this one
    }
    std::deque<std::pair<std::size_t, PictureOutcome>> outcomes;
    const auto reportAll = [&] {
        for (const auto& [index, outcome] : outcomes)
            report(index, outcome);
    };
    std::optional<Clock::time_point> stopped;
    while (finished.take(std::chrono::milliseconds(100), outcomes)) {
        reportAll();
        tick();
        if (stopSignal != 0 && !stopped)
            stopped = Clock::now();
        if (stopped && Clock::now() - *stopped >= stopGrace) {
            // Taken for good: the writes in progress end, and no other starts.
            outputWrites().lock();
            finished.take(std::chrono::milliseconds(0), outcomes);
            reportAll();
            return false;
        }
    }
    pool.waitForDone(); // the workers still hold `finished` as they return
    return true;
}

QString savedSummary(std::size_t saved, std::size_t total) {
    const QString noun = total == 1 ? QStringLiteral("package") : QStringLiteral("packages");
    if (saved == total)
        return QStringLiteral("Saved %1 %2.").arg(saved).arg(noun);
    return QStringLiteral("Saved %1 of %2 %3.").arg(saved).arg(total).arg(noun);
}

QString failedSummary(std::size_t failed, std::size_t total) {
    return QStringLiteral("%1 of %2 %3 failed.")
        .arg(failed)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("picture") : QStringLiteral("pictures"));
}

QString stoppedSummary(std::size_t left, std::size_t total) {
    return QStringLiteral("Stopped: %1 of %2 %3 not converted.")
        .arg(left)
        .arg(total)
        .arg(total == 1 ? QStringLiteral("picture was") : QStringLiteral("pictures were"));
}

// How far a batch got.
struct BatchCounts {
    std::size_t total;
    std::size_t skipped; // entries of the folders that are no picture to read
    std::size_t saved = 0;
    std::size_t done = 0;
};

void printSkipped(std::FILE* err, const QStringList& skipped) {
    for (const QString& entry : skipped)
        printLine(err, QStringLiteral("Skipped ") + entry + '.');
}

// The summary at the end; the exit status.
ExitStatus summarise(const GenerateCommand& command, std::FILE* err, const BatchCounts& counts) {
    if (!command.quiet)
        printLine(stdout, savedSummary(counts.saved, counts.total));
    if (counts.done > counts.saved)
        printLine(err, failedSummary(counts.done - counts.saved, counts.total));
    if (const int signal = stopSignal; signal != 0 && counts.done < counts.total) {
        printLine(err, stoppedSummary(counts.total - counts.done, counts.total));
        return static_cast<ExitStatus>(signalled + signal);
    }
    return counts.saved == counts.total && counts.skipped == 0 ? success : failure;
}

} // namespace

ExitStatus runBatch(const GenerateCommand& command, std::FILE* err) {
    if (const auto problem = prepareOutputFolder(command, true)) {
        printLine(err, *problem);
        return failure;
    }
    // A template that cannot be read would fail every picture alike.
    if (const auto problem = templateProblem(command)) {
        printLine(err, *problem);
        return failure;
    }
    const FolderPictures inputs = expandedInputs(command);
    const std::vector<BatchPicture> plan = planBatch(command, inputs.pictures);
    if (plan.empty()) {
        printSkipped(err, inputs.skipped);
        printLine(err, QStringLiteral("Error: No pictures found."));
        return failure;
    }
    for (const BatchPicture& picture : plan) {
        if (picture.nameTrimmed && !command.quiet)
            printLine(err, NativePath::readable(picture.path) + QStringLiteral(": ") +
                               nameTrimmedWarning);
    }

    const StopSignals stopOnSignal(requestStop);
    const PackageGeneration::InputFiles inputFiles =
        CommandLine::inputFiles(command, inputs.pictures);
    Progress progress(err, !command.quiet && ::isatty(::fileno(err)), plan.size());
    BatchCounts counts{plan.size(), std::size_t(inputs.skipped.size())};
    const int workers = workerCount(command, plan.size());
    MemoryBudget budget(workers * memoryPerWorker);
    returnLargeBuffersToTheSystem();
    const bool finishedAll = convertInParallel(
        plan.size(), workers,
        [&](std::size_t index) -> std::optional<PictureOutcome> {
            const BatchPicture& picture = plan[index];
            const MemoryBudget::Share share(
                budget, PictureDecoder::decodingFootprint(NativePath::toNative(picture.path)) +
                            workingMemory);
            if (stopSignal != 0)
                return std::nullopt; // stopped while the picture waited for memory
            Settings settings = command.settings;
            settings.name = picture.name;
            return convertPicture(command, std::move(settings), picture.path, picture.fileName,
                                  inputFiles);
        },
        [&](std::size_t index, const PictureOutcome& outcome) {
            ++counts.done;
            if (!outcome.saved) {
                progress.print(err, outcome.namesPicture
                                        ? outcome.status
                                        : NativePath::readable(plan[index].path) +
                                              QStringLiteral(": ") + outcome.status);
                return;
            }
            ++counts.saved;
            if (command.verbose)
                progress.print(stdout, outcome.status);
        },
        [&] { progress.update(counts.done); });
    progress.clear();
    printSkipped(err, inputs.skipped);
    const ExitStatus status = summarise(command, err, counts);
    if (!finishedAll) {
        std::fflush(nullptr);
        std::_Exit(status); // pictures still in hand are left where they are
    }
    return status;
}

} // namespace kestrelbay::CommandLine
