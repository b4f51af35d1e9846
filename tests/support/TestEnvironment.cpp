/*
 * Builds a throwaway folder tree, points the environment variables into it and deletes it on
 * destruction. The constructor publishes the home path in a variable shared by the whole file,
 * which the static home() reads and the destructor clears, so only one environment should exist at
 * a time.
 */
#include "TestEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrelbay::fixtures {
namespace {

std::filesystem::path currentHome; // empty: no environment in force

std::filesystem::path makeRoot() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR means /tmp. mkdtemp then replaces the X's in place, so `pattern`
    // ends up as the real path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrelbay-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
    return pattern;
}

void setVariable(const char* name, const std::filesystem::path& value) {
    if (setenv(name, value.c_str(), 1) != 0)
        throw std::system_error(errno, std::generic_category(), name);
}

std::filesystem::path makeFolder(const std::filesystem::path& path,
                                 std::filesystem::perms permissions) {
    std::filesystem::create_directories(path);
    // Set explicitly, since the umask may narrow the mode of a new folder. Parents created on the
    // way, such as .local, keep their default mode.
    std::filesystem::permissions(path, permissions);
    return path;
}

} // namespace

TestEnvironment::TestEnvironment() : root_(makeRoot()) {
    using std::filesystem::perms;
    constexpr perms ownerOnly = perms::owner_all;
    constexpr perms usual =
        ownerOnly | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
    const std::filesystem::path home = makeFolder(root_ / "home", usual);
    setVariable("HOME", home);
    // With TMPDIR "/tmp/" the root holds a double slash; normalising removes it from what home()
    // returns.
    currentHome = home.lexically_normal();
    setVariable("XDG_CONFIG_HOME", makeFolder(home / ".config", usual));
    setVariable("XDG_CACHE_HOME", makeFolder(home / ".cache", usual));
    setVariable("XDG_DATA_HOME", makeFolder(home / ".local/share", usual));
    setVariable("XDG_STATE_HOME", makeFolder(home / ".local/state", usual));
    setVariable("XDG_RUNTIME_DIR", makeFolder(root_ / "runtime", ownerOnly));
    // Only now, as makeRoot() had to read the caller's TMPDIR.
    setVariable("TMPDIR", makeFolder(root_ / "tmp", ownerOnly));
    // The final 0 keeps a platform the caller has already chosen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

TestEnvironment::~TestEnvironment() {
    currentHome.clear();
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TestEnvironment::home() {
    if (currentHome.empty()) {
        std::fputs("no test environment: refusing to name a file in the real home\n", stderr);
        std::abort();
    }
    return currentHome;
}

} // namespace kestrelbay::fixtures
