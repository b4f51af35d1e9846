#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <span>
#include <string>

// The fault table of saving: ways a write can fail or be raced, each with the exact status it
// must end with and what the destination must hold afterwards. The window's generate path and
// kestrelbay-cli both run every row that applies to them.
namespace kestrelbay::savefaults {

// The name the default package name proposes.
inline const QString destinationName = QStringLiteral("Backdrop01H.pkg");
inline const QString previewName = QStringLiteral("preview.png");

enum class Layout {
    earlierPackage,       // the destination holds an earlier package
    empty,                // nothing at the destination
    destinationIsAFolder, // a folder of the destination's name
    parentIsAFile,        // the destination's folder is a file
};

enum class Afterwards {
    asBefore,   // every file byte for byte as it was
    newPackage, // the destination holds a whole new package
    appeared,   // the destination holds what appeared during the write
};

struct Row {
    const char* label;
    Layout layout = Layout::earlierPackage;
    std::optional<int> fileSizeLimitKiB{}; // RLIMIT_FSIZE while generating
    std::optional<int> tmpfsKiB{};         // the folder is a tmpfs of this size
    bool readOnlyFolder = false;
    std::string faults{}; // for the fault shim
    bool preview = false; // command line only: --preview, with an earlier preview in place
    bool force = true;    // command line only when false: no --force
    // "%d" stands for the destination's path, "%f" for its folder's, "%p" for the preview's;
    // "%r" for the message a read-only folder gives.
    QString status{};
    Afterwards afterwards = Afterwards::asBefore;

    bool commandLineOnly() const { return preview || !force; }
};

inline void PrintTo(const Row& row, std::ostream* out) {
    *out << row.label;
}

std::span<const Row> rows();

// The folder of one row, prepared as the row says; a mounted file system goes with it.
class Scene {
public:
    explicit Scene(const Row& row);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Why the row cannot run here, if it cannot.
    const std::optional<std::string>& skipReason() const { return skipReason_; }
    QString folder() const { return folder_.path(); }
    QString destination() const;
    QString preview() const;
    QString expectedStatus() const;

    // The status is the row's, the files are as the row says, and no temporary file is left.
    void expectOutcome(const QString& status) const;

private:
    void prepare();
    bool mount(const QStringList& arguments);

    const Row& row_;
    QTemporaryDir folder_;
    bool mounted_ = false;
    std::optional<std::string> skipReason_;
    QString readOnlyMessage_;
    QStringList entriesBefore_;
};

// Keeps the process's file-size limit at `kib` KiB while it lives, with SIGXFSZ ignored so that
// writes past the limit fail with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::optional<int> kib);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    bool set_ = false;
    unsigned long long previous_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// Sets the fault shim's faults while it lives.
class Faults {
public:
    explicit Faults(const std::string& faults);
    ~Faults();
    Faults(const Faults&) = delete;
    Faults& operator=(const Faults&) = delete;
};

} // namespace kestrelbay::savefaults
