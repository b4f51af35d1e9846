#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// What is wrong with a package, and the file offset where the reader found it.
namespace kestrelbay::PackageReader {

struct Fault {
    std::size_t offset;
    std::string what;
    friend bool operator==(const Fault&, const Fault&) = default;
};

// "what (at offset 0x1C)"
std::string describe(const Fault& fault);

class PackageFault : public std::runtime_error {
public:
    explicit PackageFault(Fault fault)
        : std::runtime_error(describe(fault)), fault_(std::move(fault)) {}
    const Fault& fault() const { return fault_; }

private:
    Fault fault_;
};

[[noreturn]] inline void fail(std::size_t offset, std::string what) {
    throw PackageFault(Fault{offset, std::move(what)});
}

std::string hex(std::size_t value); // "0x1C"

} // namespace kestrelbay::PackageReader
