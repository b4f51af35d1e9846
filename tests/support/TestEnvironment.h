#pragma once

#include <filesystem>

namespace kestrelbay::fixtures {

// Gives the test process a home of its own: HOME, the XDG folders and TMPDIR point into a fresh
// temporary folder (the runtime folder with mode 0700), so no test reads or writes the user's
// settings, caches or file-dialog history, whether it runs under ctest or by hand. Child
// processes inherit it. Qt defaults to the offscreen platform. The folder goes away with the
// object, which therefore has to outlive the application object.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // HOME of the environment in force. Ends the process when there is none, so a test that
    // names files in the home can never reach the user's own.
    static std::filesystem::path home();

private:
    std::filesystem::path root_;
};

} // namespace kestrelbay::fixtures
