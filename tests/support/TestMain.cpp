// The main of every GoogleTest suite: a home of its own first, then the suite's application
// object (KB_TEST_APPLICATION, none when it is not defined), then the tests. Suites that open
// serial ports (KB_TEST_PRIVATE_SERIAL_LOCKS) keep Qt SerialPort's lock files in that home too.
#include "SerialLocks.h"
#include "TestEnvironment.h"

#include <gtest/gtest.h>
#ifdef KB_TEST_APPLICATION
#include KB_TEST_APPLICATION_HEADER
#endif

int main(int argc, char** argv) {
    const kestrelbay::fixtures::TestEnvironment environment;
#ifdef KB_TEST_PRIVATE_SERIAL_LOCKS
    kestrelbay::fixtures::keepSerialLocksIn(environment.root() / "lock");
#endif
#ifdef KB_TEST_APPLICATION
    KB_TEST_APPLICATION application(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
