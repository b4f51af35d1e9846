// Writes the two backdrop templates into the folder named on the command line.
#include "template-builder/BackdropBook.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using kestrelbay::BackdropOrientation;

// Returns false for a file that cannot be written, so that main can go on to the other
// orientation.
bool writeTemplate(const std::filesystem::path& folder, BackdropOrientation orientation) {
    const std::filesystem::path path =
        folder / (std::string(kestrelbay::templateResourceName(orientation)) + "." +
                  std::string(kestrelbay::templateExtension));
    // The whole package is built before the file is opened: an exception here leaves an existing
    // template as it was.
    const kestrelbay::ByteBuffer bytes = kestrelbay::TemplateBuilder::templatePackage(orientation);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A stream keeps its failed state and close() flushes what is buffered, so this one test
    // covers a failed open, write or flush.
    if (!out) {
        std::cerr << "kestrelbay-template-builder: cannot write " << path << '\n';
        return false;
    }
    std::cout << path.string() << ": " << bytes.size() << " bytes\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kestrelbay-template-builder OUTPUT-FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // With an error_code nothing is thrown for a file system error, and a folder that already
    // exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "kestrelbay-template-builder: cannot create " << folder << ": "
                  << error.message() << '\n';
        return 1;
    }
    bool ok = true;
    for (const BackdropOrientation orientation : kestrelbay::allOrientations) {
        // The call stands left of && so that it runs even when an earlier orientation failed.
        ok = writeTemplate(folder, orientation) && ok;
    }
    return ok ? 0 : 1;
}
