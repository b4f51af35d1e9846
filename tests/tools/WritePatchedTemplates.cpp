// Patches both templates the way a generation run does (title, installer name, identifier and
// a bitmap of known gray levels) and writes, per orientation, into the folder given:
// patched-ORIENTATION.pkg, its picture as patched-ORIENTATION.pict, and the grays the
// picture must show as patched-ORIENTATION.pgm.
#include "bitmap/NewtonBackdropBitmapPatcher.h"
#include "package/BackdropCheck.h"
#include "package/PackageReader.h"
#include "template/TemplateFields.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

using namespace kestrelbay;
using namespace kestrelbay::PackageReader;

// The vertical name is 12 characters but 14 UTF-16 units (a combining accent and a
// character outside the BMP), so the title and installer fields must cut it.
std::string_view sampleName(BackdropOrientation o) {
    return o == BackdropOrientation::horizontal ? "Morning Tide"
                                                : "Cafe\xCC\x81 Noir\xF0\x9F\x98\x80  ";
}
constexpr std::string_view sampleIdentifier = "A!:0123456789ab";

// Solid rows (padded with 0x80 to their slot), rows without equal neighbouring bytes (the
// worst case, no padding) and rows of short runs, covering all 16 levels.
int grayLevel(int x, int y) {
    if (y % 25 == 0) {
        return (y / 25) % 16;
    }
    if (y % 25 == 1) {
        return (7 * x + y) % 16;
    }
    return (x / 6 + y / 4) % 16;
}

ByteBuffer packedBitmap(BitmapSize size) {
    ByteBuffer bitmap;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < 2 * size.rowBytes(); x += 2) {
            const int high = grayLevel(x, y);
            const int low = x + 1 < size.width ? grayLevel(x + 1, y) : 0;
            bitmap.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
    }
    return bitmap;
}

// Level 0 is white and 15 black: gray 255 - 17 * level.
std::string expectedGrays(BitmapSize size) {
    std::string pgm =
        "P5\n" + std::to_string(size.width) + " " + std::to_string(size.height) + "\n255\n";
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            pgm.push_back(static_cast<char>(255 - 17 * grayLevel(x, y)));
        }
    }
    return pgm;
}

ByteBuffer readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return ByteBuffer(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

ByteBuffer patchedTemplate(BackdropOrientation o) {
    ByteBuffer package = readFile(std::filesystem::path(KB_TEMPLATES_DIR) /
                                  (std::string(templateResourceName(o)) + ".pkg"));
    const std::size_t length = package.size();
    const int titles = NewtonPkgPatcher::patchTitle(package, titlePlaceholder(o), sampleName(o));
    const bool installer = NewtonPkgPatcher::patchInstallerName(package, sampleName(o));
    const int identifiers = NewtonPkgPatcher::patchIdentifier(package, sampleIdentifier);
    if (titles != 2 || !installer || identifiers != 1) {
        throw std::runtime_error("text fields not patched as expected");
    }
    package = NewtonBackdropBitmapPatcher::patchBitmap(std::move(package), o,
                                                       packedBitmap(targetBitmapSize(o)));
    if (package.size() != length) {
        throw std::runtime_error("patching changed the package length");
    }
    return package;
}

// The picture is taken from the package by the project's reader, which must find it valid.
void writeSample(const std::filesystem::path& folder, BackdropOrientation o) {
    const ByteBuffer package = patchedTemplate(o);
    const PackageReader::BackdropCheck check = PackageReader::checkBackdropPackage(package);
    if (!check.valid()) {
        throw std::runtime_error(PackageReader::describe(check.faults.front()));
    }
    const Part part = readPart(package, readDirectory(package).parts.at(0));
    const Ref book = slot(part, part.partFrame, "book").value();
    const Ref content = elements(part, slot(part, book, "contents").value()).value().at(0);
    const std::string stem = "patched-" + std::string(rawValue(o));
    writeFile(folder / (stem + ".pkg"), package);
    writeFile(folder / (stem + ".pict"),
              binaryData(part, slot(part, content, "data").value()).value());
    const std::string pgm = expectedGrays(targetBitmapSize(o));
    writeFile(folder / (stem + ".pgm"),
              std::span(reinterpret_cast<const std::uint8_t*>(pgm.data()), pgm.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write-patched-templates FOLDER\n";
        return 2;
    }
    try {
        std::filesystem::create_directories(argv[1]);
        for (const BackdropOrientation o : allOrientations) {
            writeSample(argv[1], o);
        }
    } catch (const std::exception& e) {
        std::cerr << "write-patched-templates: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
