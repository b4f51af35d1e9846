#pragma once

#include <string>
#include <string_view>

// How the tests tell the fault shim (FaultShim.cpp) which calls to fail.
namespace kestrelbay::faultshim {

inline constexpr const char* variable = "KB_FAULT";
// What a file that "appears" holds.
inline constexpr std::string_view appearedBytes = "appeared meanwhile\n";

// What a new thread is matched by: the number of threads that would then run.
inline std::string threadName(int live) {
    return "thread " + std::to_string(live) + " live";
}

// `call` (write, fsync, renameat2, rename, link) fails with `error` on paths containing `part`.
inline std::string failing(std::string_view call, std::string_view part, int error) {
    return std::string(call) + ':' + std::string(part) + ':' + std::to_string(error);
}

// No more than `live` threads run at once, the main thread counted, as under a limit on
// processes: the pthread_create that would start one more fails with `error`.
inline std::string threadsAtMost(int live, int error) {
    return failing("pthread_create", threadName(live + 1), error);
}

// A file appears at a name containing `part` just before something is renamed or linked there.
inline std::string appearing(std::string_view part) {
    return "appear:" + std::string(part) + ":1";
}

// Every read of a file whose path contains `part` waits `milliseconds` first.
inline std::string slowReads(std::string_view part, int milliseconds) {
    return "slow:" + std::string(part) + ':' + std::to_string(milliseconds);
}

// Every write to a file whose path contains `part` first sends the process `signal`.
inline std::string signalOnWrite(std::string_view part, int signal) {
    return "signal:" + std::string(part) + ':' + std::to_string(signal);
}

// Several faults at once.
inline std::string both(const std::string& first, const std::string& second) {
    return first + ';' + second;
}

} // namespace kestrelbay::faultshim
