// Fails chosen file-system calls on demand, for the tests of the file writer. Preloaded into a
// child process (LD_PRELOAD) or linked into a test program, it stands in front of the C
// library's read, fread, write, fsync, renameat2, rename, link and pthread_create and passes every
// call through unless KB_FAULT names it:
//
//   KB_FAULT=call:PART:ERRNO[;call:PART:ERRNO...]
//
// fails `call` with ERRNO (a number) when the file it works on (a descriptor's file, or the new
// name of a rename or link) has PART in its path. The call "appear" fails nothing: just before
// a rename or link to a matching name it creates that file, holding appearedBytes, as another
// program might in the moment between a check for the name and the rename. A new thread is
// matched by threadName: the number of threads, counted while KB_FAULT is set, that would run.
// The call "slow" fails nothing either: each read of a matching file first waits ERRNO
// milliseconds, as over a slow network. Nor does "signal": each write to a matching file first
// sends the process the signal numbered ERRNO, as a Ctrl-C in the middle of writing would.
#include "FaultShim.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

template <typename Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// The errno to fail `call` with on `path`, or 0 to let it through.
int injected(std::string_view call, const std::string& path) {
    const char* spec = std::getenv(kestrelbay::faultshim::variable);
    if (!spec || path.empty())
        return 0;
    const std::string_view all(spec);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(';', start);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view entry = all.substr(start, end - start);
        const std::size_t first = entry.find(':');
        const std::size_t second = entry.find(':', first + 1);
        if (first != std::string_view::npos && second != std::string_view::npos &&
            entry.substr(0, first) == call &&
            path.find(entry.substr(first + 1, second - first - 1)) != std::string::npos)
            return std::atoi(std::string(entry.substr(second + 1)).c_str());
        start = end + 1;
    }
    return 0;
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

void appearBefore(const char* newPath) {
    if (!std::getenv(kestrelbay::faultshim::variable) || !injected("appear", newPath))
        return;
    static auto* realWrite = next<ssize_t(int, const void*, size_t)>("write");
    const int fd = open(newPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string_view bytes = kestrelbay::faultshim::appearedBytes;
    if (realWrite(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    close(fd);
}

// The threads running, counted from the main thread on as they start and end.
std::atomic<int> liveThreads{1};

struct CountedStart {
    void* (*start)(void*);
    void* argument;
};

void* runCounted(void* raw) {
    const CountedStart counted = *static_cast<CountedStart*>(raw);
    delete static_cast<CountedStart*>(raw);
    void* result = counted.start(counted.argument);
    --liveThreads;
    return result;
}

void waitIfSlow(int fd) {
    if (!std::getenv(kestrelbay::faultshim::variable))
        return;
    if (const int milliseconds = injected("slow", pathOf(fd)))
        usleep(useconds_t(milliseconds) * 1000);
}

int failWith(int error) {
    errno = error;
    return -1;
}

} // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
    static auto* real = next<ssize_t(int, void*, size_t)>("read");
    waitIfSlow(fd);
    return real(fd, buffer, count);
}

// The C library's own stream reads do not go through read(), so they are slowed here.
size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    static auto* real = next<size_t(void*, size_t, size_t, FILE*)>("fread");
    waitIfSlow(fileno(stream));
    return real(buffer, size, count, stream);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static auto* real = next<ssize_t(int, const void*, size_t)>("write");
    if (std::getenv(kestrelbay::faultshim::variable)) {
        const std::string path = pathOf(fd);
        if (const int signal = injected("signal", path))
            kill(getpid(), signal);
        if (const int error = injected("write", path))
            return failWith(error);
    }
    return real(fd, buffer, count);
}

int fsync(int fd) {
    static auto* real = next<int(int)>("fsync");
    if (std::getenv(kestrelbay::faultshim::variable)) {
        if (const int error = injected("fsync", pathOf(fd)))
            return failWith(error);
    }
    return real(fd);
}

int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
              unsigned int flags) {
    static auto* real = next<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    appearBefore(newPath);
    if (const int error = injected("renameat2", newPath))
        return failWith(error);
    return real(oldFolder, oldPath, newFolder, newPath, flags);
}

int rename(const char* oldPath, const char* newPath) {
    static auto* real = next<int(const char*, const char*)>("rename");
    appearBefore(newPath);
    if (const int error = injected("rename", newPath))
        return failWith(error);
    return real(oldPath, newPath);
}

int link(const char* oldPath, const char* newPath) {
    static auto* real = next<int(const char*, const char*)>("link");
    appearBefore(newPath);
    if (const int error = injected("link", newPath))
        return failWith(error);
    return real(oldPath, newPath);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
    static auto* real =
        next<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    if (!std::getenv(kestrelbay::faultshim::variable))
        return real(thread, attributes, start, argument);
    if (const int error =
            injected("pthread_create", kestrelbay::faultshim::threadName(liveThreads + 1)))
        return error;
    auto* counted = new CountedStart{start, argument};
    ++liveThreads;
    const int result = real(thread, attributes, runCounted, counted);
    if (result != 0) {
        --liveThreads;
        delete counted;
    }
    return result;
}

} // extern "C"
