#pragma once

#include <filesystem>
#include <string>

namespace kestrelbay::fixtures {

// Qt SerialPort takes a UUCP lock file (/var/lock/LCK..NAME) while a port is open, which is
// right for users but would make a test write outside its own folder. A test program that opens
// pseudo-terminals through it calls this at the very start of main, before any thread starts:
// the process (and every child it starts) gets a mount namespace of its own in which /run/lock,
// and /var/lock with it, is the folder `lockFolder`. Nothing changes where the system permits
// neither a mount namespace nor a user namespace; serialLocksArePrivate() then says so.
void keepSerialLocksIn(const std::filesystem::path& lockFolder);

bool serialLocksArePrivate();
// Why they are not, for a test that skips.
std::string whySerialLocksAreShared();

} // namespace kestrelbay::fixtures

// At the top of a GoogleTest body that opens a pseudo-terminal through Qt SerialPort.
#define KB_SKIP_UNLESS_SERIAL_LOCKS_ARE_PRIVATE()                                                  \
    do {                                                                                           \
        if (!::kestrelbay::fixtures::serialLocksArePrivate())                                      \
            GTEST_SKIP() << ::kestrelbay::fixtures::whySerialLocksAreShared();                     \
    } while (false)
