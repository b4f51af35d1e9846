/*
 * Gives the process private lock folders by entering a new mount namespace and binding one folder
 * over the system's. A single string carries the outcome: each failing step stores its reason
 * there and returns, and only the last check clears it, so the two query functions merely read it.
 * The setup has to run single-threaded, because unshare moves only the calling thread and refuses
 * a new user namespace to a process with several threads.
 */
#include "SerialLocks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrelbay::fixtures {
namespace {

// Not empty from the start, so a program that never calls keepSerialLocksIn counts as shared.
std::string sharedBecause = "the serial lock folder has not been made private";

// Reads errno, so call it before anything else can overwrite the failed call's value.
std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes an ID map in one write only, so a short write counts as failure instead of
    // being continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// As root a mount namespace is enough; otherwise a user namespace in which this user stays
// itself grants the right to mount inside it.
bool enterOwnMountNamespace(std::string& why) {
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    // Read before unshare: inside a new user namespace without a map, both calls would return the
    // overflow ID.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        why = failure("no mount namespace (unshare)");
        return false;
    }
    // Without privileges, gid_map can be written only after setgroups is denied, so this order
    // matters. User 1000 writes "1000 1000 1": one ID, mapped to itself.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map",
                       std::to_string(uid) + ' ' + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map",
                       std::to_string(gid) + ' ' + std::to_string(gid) + " 1")) {
        why = failure("no user namespace mapping");
        return false;
    }
    return true;
}

bool bindOnto(const std::filesystem::path& folder, const char* target, std::string& why) {
    if (::mount(folder.c_str(), target, nullptr, MS_BIND, nullptr) == 0)
        return true;
    why = failure(std::string("cannot bind the lock folder onto ") + target);
    return false;
}

bool isLockFolder(const char* path, const std::filesystem::path& folder) {
    std::error_code error;
    // Compares the file itself and follows links; an error, such as a missing path, gives false.
    return std::filesystem::equivalent(path, folder, error);
}

} // namespace

void keepSerialLocksIn(const std::filesystem::path& lockFolder) {
    std::error_code error;
    std::filesystem::create_directories(lockFolder, error);
    if (error) {
        sharedBecause = "cannot create " + lockFolder.string() + ": " + error.message();
        return;
    }
    std::string why;
    if (!enterOwnMountNamespace(why)) {
        sharedBecause = why;
        return;
    }
    // Private first, so that the bind mounts never reach the system's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        sharedBecause = failure("cannot make / private");
        return;
    }
    if (!bindOnto(lockFolder, "/run/lock", why) ||
        // Debian's /var/lock is a link to /run/lock; elsewhere it is a folder of its own.
        (!isLockFolder("/var/lock", lockFolder) && !bindOnto(lockFolder, "/var/lock", why))) {
        sharedBecause = why;
        return;
    }
    if (!isLockFolder("/var/lock", lockFolder)) {
        sharedBecause = "/var/lock is still the system's lock folder";
        return;
    }
    sharedBecause.clear();
}

bool serialLocksArePrivate() {
    return sharedBecause.empty();
}

std::string whySerialLocksAreShared() {
    return "Qt SerialPort would write its lock file into the system's /var/lock (" + sharedBecause +
           ")";
}

} // namespace kestrelbay::fixtures
