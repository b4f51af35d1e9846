/*
 * Checks PictureFile mainly against ImageMagick: convert stores a drawn picture in many kinds of
 * file, both sides decode it, and the gray canvases must agree within a tolerance set for each
 * kind. Further tests compare packed backdrops of equal pixels stored differently, expect a given
 * error code from damaged input, and compare crops with whole drawings and kept rows with a fresh
 * decoding. Each test has its own ScratchFolder, and source.pam must be written there before
 * stored is called, because stored reads it. Orientations and oversized headers are made by
 * writing bytes directly.
 */
#include "decoder/PictureDecoder.h"

#include "Fixtures.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

namespace kestrelbay::PictureDecoder {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, because its stream has nothing to iterate
// over.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The gray canvas of a picture drawn 1:1 over black.
std::vector<std::uint8_t> drawnOneToOne(const PictureFile& picture) {
    // The size is dereferenced without a test, so the picture must have one. Canvas and crop
    // rectangle both take this size, which puts one stored pixel on each canvas pixel.
    const PixelSize size = *picture.bitmapPixelSize();
    std::vector<std::uint8_t> canvas(std::size_t(size.width) * std::size_t(size.height), 0);
    picture.drawGray(canvas, size.width, size.height,
                     CropRect{0, 0, double(size.width), double(size.height)});
    return canvas;
}

// An EXIF segment holding only an orientation, put right after a JPEG's start marker.
void addExifOrientation(const fs::path& jpeg, int orientation) {
    std::vector<std::uint8_t> bytes = readBytes(jpeg);
    // The length 0x22 is 34: 2 bytes for the length itself, 6 for the Exif name with its zeros,
    // and 26 of TIFF data, which are 8 of header, 2 of entry count, 12 of entry and 4 of next-IFD
    // offset. MM makes the numbers most significant byte first, so the SHORT fills the first two
    // bytes of its four-byte value field and two zeros pad it.
    const std::vector<std::uint8_t> segment = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
        'M',  'M',  0,    42,   0,   0,   0,   8, // TIFF header, IFD0 at 8
        0,    1,                                  // one entry
        0x01, 0x12, 0,    3,    0,   0,   0,   1,   0, std::uint8_t(orientation),
        0,    0,              // Orientation, SHORT
        0,    0,    0,    0}; // no next IFD
    // Offset 2 skips the two bytes of the start marker, so the file must already hold at least
    // those.
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    writeBytes(jpeg, bytes);
}

// PNG's CRC-32 of bytes[from...], appended most significant byte first.
void appendCrc(std::vector<std::uint8_t>& bytes, std::size_t from) {
    // The register starts as all ones and is inverted at the end. Bits go in least significant
    // first, which is why the register shifts right and the polynomial is in its reflected form.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xFFFFFFFF;
    for (const int shift : {24, 16, 8, 0})
        bytes.push_back(std::uint8_t(crc >> shift));
}

// An eXIf chunk holding only an orientation, put right before a PNG's image data.
void addPngExifOrientation(const fs::path& png, int orientation) {
    std::vector<std::uint8_t> bytes = readBytes(png);
    // The length 26 counts only what follows the chunk name: 8 bytes of TIFF header, 2 of entry
    // count, 12 of entry and 4 of next-IFD offset. Unlike the JPEG segment, the data starts at
    // once with the TIFF header.
    std::vector<std::uint8_t> chunk = {
        0, 0, 0, 26, 'e',  'X',  'I', 'f', 'M', 'M', 0, 42, 0, 0,
        0, 8, 0, 1,  0x01, 0x12, 0,   3,   0,   0,   0, 1,  0, std::uint8_t(orientation),
        0, 0, 0, 0,  0,    0};
    // The CRC covers the chunk's name and data but not the 4 length bytes before them.
    appendCrc(chunk, 4);
    const std::string idat = "IDAT";
    // The search finds the name of the first IDAT chunk; going back 4 bytes reaches its length
    // field, so the new chunk lands between two whole chunks. The file must contain an IDAT, or
    // the position would be meaningless.
    const auto at = std::search(bytes.begin(), bytes.end(), idat.begin(), idat.end()) - 4;
    bytes.insert(at, chunk.begin(), chunk.end());
    writeBytes(png, bytes);
}

// The colour type in a PNG's IHDR, and whether it holds a chunk of this name before IDAT.
int pngColourType(const fs::path& png) {
    // Offset 25 is 8 bytes of signature, 4 of length, 4 of chunk name, 4 of width, 4 of height and
    // 1 of bit depth. A shorter file makes at() throw.
    return readBytes(png).at(25);
}
// Looks for the name's bytes anywhere in the file instead of walking the chunks, so a match tells
// nothing about the position.
bool pngHasChunk(const fs::path& png, const std::string& name) {
    const std::vector<std::uint8_t> bytes = readBytes(png);
    return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
}

// Takes over the profile and closes it, so callers must not use the handle afterwards. The first
// save has no buffer and only reports the length; the second fills a buffer of that length.
void saveProfile(cmsHPROFILE profile, const fs::path& path) {
    cmsUInt32Number length = 0;
    cmsSaveProfileToMem(profile, nullptr, &length);
    std::vector<std::uint8_t> bytes(length);
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    writeBytes(path, bytes);
}

// An sRGB profile for ImageMagick's conversion, and a wide-gamut one (Adobe RGB's primaries,
// gamma 2.2) to embed. The two conversions round differently on the way, hence the larger
// tolerance of those cases.
void saveProfiles(const ScratchFolder& folder) {
    saveProfile(cmsCreate_sRGBProfile(), folder.file("srgb.icc"));
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    // All three channels share one curve, so it is freed once, and only after the profile built
    // from it has been saved and closed.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    saveProfile(cmsCreateRGBProfile(&white, &primaries, curves), folder.file("wide.icc"));
    cmsFreeToneCurve(curve);
}

// One row of the table below. The rows fill the fields by position, so their order here matters,
// and fields left out at the end of a row take these defaults.
struct StoredKind {
    const char* label;
    const char* file;                 // with ImageMagick's format prefix where one is needed
    std::vector<std::string> storing; // convert options from the PAM to the file
    // Whether the source picture is drawn with its soft transparent edge.
    bool alpha = false;
    // Largest accepted difference on the gray canvas, in steps of 0 to 255.
    int tolerance = 1;
    std::function<void(const fs::path&)> check = {}; // that the file is of the kind meant
    // Changes the file once convert has written it and check has seen it, before either side
    // decodes it.
    std::function<void(const fs::path&)> after = {};
    // Extra convert options for the reference decoding alone. The PNG with an orientation turns
    // its reference with -rotate here, while the oriented JPEGs give nothing and rely on the
    // -auto-orient in referenceDecode.
    std::vector<std::string> reference = {};
};

// GoogleTest finds this overload through the type's namespace and prints the label in its messages
// instead of the object's bytes.
void PrintTo(const StoredKind& kind, std::ostream* out) {
    *out << kind.label;
}

// The prefix is an instruction to convert and not part of the name on disk: PNG8:palette.png is
// found as palette.png in the folder.
fs::path withoutPrefix(const ScratchFolder& folder, const std::string& file) {
    const auto colon = file.find(':');
    return folder.file(colon == std::string::npos ? file : file.substr(colon + 1));
}

// The returned function copies the colour type and the pointer, so chunk must point to something
// lasting, such as a string literal. A failed ASSERT leaves only this inner function; the test
// that called it goes on.
std::function<void(const fs::path&)> pngOfType(int colourType, const char* chunk = nullptr) {
    return [=](const fs::path& png) {
        ASSERT_EQ(pngColourType(png), colourType);
        if (chunk) {
            ASSERT_TRUE(pngHasChunk(png, chunk)) << chunk;
        }
    };
}

std::function<void(const fs::path&)> orientedJpeg(int orientation) {
    return [=](const fs::path& jpeg) { addExifOrientation(jpeg, orientation); };
}

const std::vector<std::string> depth8{"-depth", "8"};
// What a gAMA of 1/2.2 means: samples raised to 2.2 are linear light, shown as sRGB.
const std::vector<std::string> linearFromGamma22{"-gamma", "0.4545454545", "-set", "colorspace",
                                                 "RGB"};
const std::vector<std::string> depth16{"-depth", "16"};

// Joins the lists in the order given, which matters because convert applies many of its options in
// sequence.
std::vector<std::string> options(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The option lists and helpers used here must stay above the table, as objects in one source file
// are initialised from top to bottom. PROFILE and SRGB stand for paths that exist only once a test
// has its folder; resolved puts them in. The PNG rows mostly force a colour type and let pngOfType
// confirm it, so a row cannot pass with a file of another type. CMYK rows allow a difference of 2
// and rows with a profile 5, against 1 elsewhere.
const StoredKind storedKinds[] = {
    {"PNG gray 1-bit",
     "gray1.png",
     {"-colorspace", "Gray", "-threshold", "50%", "-depth", "1", "-define", "png:color-type=0",
      "-define", "png:bit-depth=1"},
     false,
     1,
     pngOfType(0)},
    {"PNG gray 2-bit",
     "gray2.png",
     {"-colorspace", "Gray", "-depth", "2", "-define", "png:color-type=0", "-define",
      "png:bit-depth=2"},
     false,
     1,
     pngOfType(0)},
    {"PNG gray 4-bit",
     "gray4.png",
     {"-colorspace", "Gray", "-depth", "4", "-define", "png:color-type=0", "-define",
      "png:bit-depth=4"},
     false,
     1,
     pngOfType(0)},
    {"PNG gray 8-bit", "gray8.png",
     options({{"-colorspace", "Gray", "-define", "png:color-type=0"}, depth8}), false, 1,
     pngOfType(0)},
    {"PNG gray 16-bit", "gray16.png",
     options({{"-colorspace", "Gray", "-define", "png:color-type=0"}, depth16}), false, 1,
     pngOfType(0)},
    {"PNG gray and alpha", "graya.png",
     options({{"-colorspace", "Gray", "-define", "png:color-type=4"}, depth8}), true, 1,
     pngOfType(4)},
    {"PNG RGB 8-bit", "rgb8.png", options({{"-define", "png:color-type=2"}, depth8}), false, 1,
     pngOfType(2)},
    {"PNG RGB 16-bit", "rgb16.png", options({{"-define", "png:color-type=2"}, depth16}), false, 1,
     pngOfType(2)},
    {"PNG RGBA 8-bit", "rgba8.png", options({{"-define", "png:color-type=6"}, depth8}), true, 1,
     pngOfType(6)},
    {"PNG RGBA 16-bit", "rgba16.png", options({{"-define", "png:color-type=6"}, depth16}), true, 1,
     pngOfType(6)},
    {"PNG palette", "PNG8:palette.png", {"-colors", "200"}, false, 1, pngOfType(3)},
    {"PNG palette 4-bit",
     "palette4.png",
     {"-colors", "16", "-define", "png:color-type=3", "-define", "png:bit-depth=4"},
     false,
     1,
     pngOfType(3)},
    {"PNG palette with transparency",
     "PNG8:palettea.png",
     {"-colors", "100"},
     true,
     1,
     pngOfType(3, "tRNS")},
    {"PNG RGB 16-bit with a colour key", "key16.png",
     options({{"-channel", "A", "-threshold", "50%", "+channel", "-background", "black", "-alpha",
               "background", "-define", "png:color-type=2"},
              depth16}),
     true, 1, pngOfType(2, "tRNS")},
    {"PNG gray 8-bit with a colour key", "graykey.png",
     options({{"-colorspace", "Gray", "-channel", "A", "-threshold", "50%", "+channel",
               "-background", "black", "-alpha", "background", "-define", "png:color-type=0"},
              depth8}),
     true, 1, pngOfType(0, "tRNS")},
    {"PNG interlaced RGBA", "interlaced.png",
     options({{"-interlace", "PNG", "-define", "png:color-type=6"}, depth8}), true, 1,
     pngOfType(6)},
    {"PNG interlaced palette",
     "PNG8:interlaced8.png",
     {"-interlace", "PNG", "-colors", "64"},
     false,
     1,
     pngOfType(3)},
    {"PNG interlaced gray 16-bit", "interlaced16.png",
     options(
         {{"-interlace", "PNG", "-colorspace", "Gray", "-define", "png:color-type=0"}, depth16}),
     false, 1, pngOfType(0)},
    {"PNG with a wide-gamut profile",
     "profiled.png",
     options({{"-profile", "PROFILE", "-define", "png:color-type=2"}, depth8}),
     false,
     5,
     pngOfType(2, "iCCP"),
     {},
     {"-profile", "SRGB"}},
    {"PNG RGB with gAMA and cHRM",
     "gamma.png",
     options({{"-define", "png:color-type=2"}, depth8}),
     false,
     1,
     pngOfType(2, "gAMA"),
     {},
     linearFromGamma22},
    {"PNG gray with gAMA",
     "graygamma.png",
     options({{"-colorspace", "Gray", "-define", "png:color-type=0"}, depth8}),
     false,
     1,
     pngOfType(0, "gAMA"),
     {},
     linearFromGamma22},
    {"PNG orientation 6",
     "turned.png",
     depth8,
     false,
     1,
     {},
     [](const fs::path& png) { addPngExifOrientation(png, 6); },
     {"-rotate", "90"}},
    {"JPEG", "photo.jpg", {"-quality", "92"}},
    {"JPEG gray", "gray.jpg", {"-colorspace", "Gray", "-quality", "92"}},
    {"JPEG progressive", "progressive.jpg", {"-interlace", "JPEG", "-quality", "92"}},
    {"JPEG CMYK", "cmyk.jpg", {"-colorspace", "CMYK", "-quality", "95"}, false, 2},
    {"JPEG with a wide-gamut profile",
     "profiled.jpg",
     {"-profile", "PROFILE", "-quality", "92"},
     false,
     5,
     {},
     {},
     {"-profile", "SRGB"}},
    {"JPEG orientation 2", "o2.jpg", {}, false, 1, {}, orientedJpeg(2)},
    {"JPEG orientation 3", "o3.jpg", {}, false, 1, {}, orientedJpeg(3)},
    {"JPEG orientation 4", "o4.jpg", {}, false, 1, {}, orientedJpeg(4)},
    {"JPEG orientation 5", "o5.jpg", {}, false, 1, {}, orientedJpeg(5)},
    {"JPEG orientation 6", "o6.jpg", {}, false, 1, {}, orientedJpeg(6)},
    {"JPEG orientation 7", "o7.jpg", {}, false, 1, {}, orientedJpeg(7)},
    {"JPEG orientation 8", "o8.jpg", {}, false, 1, {}, orientedJpeg(8)},
    {"TIFF LZW RGB", "lzw.tif", {"-compress", "LZW", "-alpha", "off"}},
    {"TIFF tiled", "tiled.tif", {"-compress", "LZW", "-define", "tiff:tile-geometry=16x16"}},
    {"TIFF RGBA", "rgba.tif", {"-compress", "LZW"}, true},
    {"TIFF 16-bit", "deep.tif", {"-depth", "16", "-alpha", "off"}},
    {"TIFF fax", "fax.tif", {"-monochrome", "-compress", "Group4"}},
    {"TIFF palette", "palette.tif", {"-type", "Palette", "-colors", "50"}},
    {"TIFF CMYK", "cmyk.tif", {"-colorspace", "CMYK", "-depth", "8"}, false, 2},
    {"TIFF orientation 6", "turned.tif", {"-orient", "RightTop"}},
    {"TIFF orientation 3", "upsidedown.tif", {"-orient", "BottomRight"}},
    {"TIFF with a wide-gamut profile",
     "profiled.tif",
     {"-profile", "PROFILE", "-alpha", "off"},
     false,
     5,
     {},
     {},
     {"-profile", "SRGB"}},
};

class StoredKindTest : public testing::TestWithParam<StoredKind> {};

// Works on a copy, so the table keeps its placeholders for other runs. Only an argument that
// equals a placeholder entirely is replaced.
std::vector<std::string> resolved(std::vector<std::string> arguments, const ScratchFolder& folder) {
    for (std::string& argument : arguments) {
        if (argument == "PROFILE")
            argument = folder.file("wide.icc").string();
        if (argument == "SRGB")
            argument = folder.file("srgb.icc").string();
    }
    return arguments;
}

// The ending is tested, so names with a PNG8: prefix count as well.
bool isPng(const StoredKind& kind) {
    return std::string(kind.file).ends_with(".png");
}

TEST_P(StoredKindTest, DecodesAsImageMagickDoes) {
    const StoredKind& kind = GetParam();
    const ScratchFolder folder;
    // The profiles must be on disk before convert runs, since the resolved options name them by
    // path.
    saveProfiles(folder);
    writePam(colourful(48, 32, kind.alpha), folder.file("source.pam"));
    // The source comes first, the options next and the target last, because convert applies
    // options to the picture it has already read.
    std::vector<std::string> arguments{folder.file("source.pam").string()};
    // ImageMagick stores a gamma in every PNG but ignores it when reading; the cases that
    // are about gamma keep it and convert the reference themselves.
    if (isPng(kind) && (kind.reference.empty() || kind.reference.front() != "-gamma"))
        arguments.insert(arguments.end(), {"-define", "png:exclude-chunks=gAMA,cHRM"});
    const std::vector<std::string> storing = resolved(kind.storing, folder);
    arguments.insert(arguments.end(), storing.begin(), storing.end());
    const fs::path file = withoutPrefix(folder, kind.file);
    // The prefix has to stand before the whole path, so PNG8:palette.png turns into PNG8: followed
    // by the full path of palette.png, while file keeps the bare path for reading.
    const std::string target(kind.file);
    arguments.push_back(target.find(':') == std::string::npos
                            ? file.string()
                            : target.substr(0, target.find(':') + 1) + file.string());
    ASSERT_TRUE(convert(arguments)) << "ImageMagick could not write " << kind.file;
    // The check sees the file as convert wrote it; only then may after patch it. Both decoders
    // below read the patched file, so they work from the same bytes.
    if (kind.check)
        kind.check(file);
    if (kind.after)
        kind.after(file);

    const Image reference = referenceDecode(file, resolved(kind.reference, folder));
    const PictureFile picture(file);
    // The sizes are those of the upright picture: orientation 6 turns the 48 by 32 source into 32
    // by 48. A mismatch stops the test here, since canvases of different sizes have no pixels to
    // compare.
    ASSERT_EQ(*picture.bitmapPixelSize(), (PixelSize{reference.width, reference.height}));
    EXPECT_LE(largestDifference(drawnOneToOne(picture), grayOverBlack(reference)), kind.tolerance);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StoredKindTest, testing::ValuesIn(storedKinds),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so everything else is dropped: PNG gray 1-bit becomes
                             // PNGgray1bit. Labels must still differ after that. The cast is
                             // needed because isalnum is undefined for negative char values.
                             std::string name;
                             for (const char c : std::string(info.param.label))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// The packed horizontal backdrop of a picture, without dithering.
ByteBuffer package(const fs::path& file) {
    // The size depends on the orientation alone and not on the file, so packages of different
    // pictures can be compared byte for byte.
    const BitmapSize size = targetBitmapSize(BackdropOrientation::horizontal);
    return NewtonImageEncoder::encodePacked4bpp(PictureFile(file), size.width, size.height, false,
                                                false, DitherMode::off);
}

// Needs source.pam in the folder and wraps the given options between it and the target. A failed
// conversion is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the path is returned all the same.
fs::path stored(const ScratchFolder& folder, const char* name, std::vector<std::string> storing) {
    const fs::path file = withoutPrefix(folder, name);
    const std::string target(name);
    storing.insert(storing.begin(), folder.file("source.pam").string());
    storing.push_back(target.find(':') == std::string::npos
                          ? file.string()
                          : target.substr(0, target.find(':') + 1) + file.string());
    EXPECT_TRUE(convert(storing)) << name;
    return file;
}

// ImageMagick's PNGs declare a gamma, which is honoured; the TIFFs declare none.
constexpr const char* noGamma = "-define";
// This is the value of the option in noGamma, so the two must stand side by side, in this order,
// in a list of options.
constexpr const char* noGammaChunks = "png:exclude-chunks=gAMA,cHRM";

TEST(SamePixels, GiveTheSamePackageWhateverTheStorage) {
    const ScratchFolder folder;
    writePam(grayOnly(900, 700), folder.file("source.pam"));
    // The grays of grayOnly are multiples of 257, so 8 bits hold them exactly and there are at
    // most 256 of them, few enough for a palette. The kinds of storage below therefore lose
    // nothing, and the packages can be required to be equal instead of close.
    const ByteBuffer expected = package(stored(
        folder, "gray8.png", {"-colorspace", "Gray", "-depth", "8", noGamma, noGammaChunks}));
    for (const auto& [name, storing] :
         std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"rgb8.png", {"-define", "png:color-type=2", "-depth", "8", noGamma, noGammaChunks}},
             {"rgba8.png", {"-define", "png:color-type=6", "-depth", "8", noGamma, noGammaChunks}},
             {"PNG8:palette.png", {noGamma, noGammaChunks}},
             {"interlaced.png",
              {"-colorspace", "Gray", "-depth", "8", "-interlace", "PNG", noGamma, noGammaChunks}},
             {"gray16.png", {"-colorspace", "Gray", "-depth", "16", noGamma, noGammaChunks}},
             {"gray.tif", {"-colorspace", "Gray", "-depth", "8", "-compress", "LZW"}},
             {"rgb.tif", {"-type", "TrueColor", "-depth", "8"}},
         })
        EXPECT_EQ(package(stored(folder, name, storing)), expected) << name;
}

TEST(SamePixels, OneBitPicturesAreAreaAveragedLikeEightBitOnes) {
    const ScratchFolder folder;
    // The PNGs of this test keep their gamma, which changes nothing here: the samples are 0 or
    // full scale, and any power leaves both where they are.
    writePam(checkerboard(2000, 2000), folder.file("source.pam"));
    const ByteBuffer eightBit =
        package(stored(folder, "gray8.png", {"-colorspace", "Gray", "-depth", "8"}));
    // A byte packs two pixels of 4 bits. Half of the full value 15 is 7.5, so each middle gray is
    // 7 or 8; 0x70 and 0x80 pair one such gray with a zero.
    for (const std::uint8_t byte : eightBit)
        ASSERT_TRUE(byte == 0x77 || byte == 0x78 || byte == 0x87 || byte == 0x88 || byte == 0x70 ||
                    byte == 0x80)
            << "a one-pixel checkerboard reduced must be an even middle gray";
    EXPECT_EQ(package(stored(folder, "gray1.png",
                             {"-colorspace", "Gray", "-depth", "1", "-define", "png:bit-depth=1"})),
              eightBit);
    EXPECT_EQ(package(stored(folder, "fax.tif", {"-monochrome", "-compress", "Group4"})), eightBit);
}

// A PNG signature and IHDR claiming this size, with the chunk's CRC right.
std::vector<std::uint8_t> pngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
    // The signature takes 8 bytes; the length 13 that follows is 4 for the width, 4 for the height
    // and the 5 single bytes added below.
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (const std::uint32_t v : {width, height})
        for (const int shift : {24, 16, 8, 0})
            bytes.push_back(std::uint8_t(v >> shift));
    // Bit depth 8 and colour type 6, which is RGBA, then zeros for compression, filter and no
    // interlacing.
    bytes.insert(bytes.end(), {8, 6, 0, 0, 0});
    // Offset 12 skips the signature and the length field, so the CRC covers the chunk's name and
    // data. Nothing follows this chunk, so a reader has only the claimed size to judge by.
    appendCrc(bytes, 12);
    return bytes;
}

// Runs the reading and returns the code of the DomainError it throws; other exceptions pass
// through to the test. The domain is checked too, because the same number could mean something
// else in another one. If nothing is thrown, the failure is recorded here, as the zero code
// returned might happen to equal the expected one.
ErrorCode refusal(const std::function<void()>& reading) {
    try {
        reading();
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), errorDomain);
        return ErrorCode(error.code());
    }
    ADD_FAILURE() << "the picture was read";
    return ErrorCode{};
}

// The minimum keeps resize from padding a short input with zeros when keep is larger than the
// file.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

TEST(BrokenPictures, AreRefusedWithTheirReason) {
    const ScratchFolder folder;
    writePam(colourful(600, 400, false), folder.file("source.pam"));
    const auto jpeg = readBytes(stored(folder, "photo.jpg", {"-quality", "90"}));
    const auto png = readBytes(stored(folder, "photo.png", {}));
    const auto progressive = readBytes(stored(folder, "progressive.jpg", {"-interlace", "JPEG"}));
    const auto tiff = readBytes(stored(folder, "photo.tif", {"-compress", "LZW"}));
    // The cuts fall in different places. At 30 bytes the PNG has its signature, the whole header
    // data, which ends at 8 + 4 + 4 + 13 = 29, and a single byte of the header's CRC. Of the two
    // oversized headers, one claims 3.6 billion pixels and the other only 2 million, but with one
    // side of 200000.
    const std::vector<std::pair<std::vector<std::uint8_t>, ErrorCode>> cases = {
        {std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}, ErrorCode::notAPicture},
        {{}, ErrorCode::notAPicture},
        {cut(jpeg, 1500), ErrorCode::endsEarly},
        {cut(jpeg, jpeg.size() - 100), ErrorCode::endsEarly},
        {cut(progressive, progressive.size() / 2), ErrorCode::endsEarly},
        {cut(png, png.size() / 2), ErrorCode::endsEarly},
        {cut(png, 30), ErrorCode::endsEarly},
        {cut(tiff, tiff.size() / 2), ErrorCode::endsEarly},
        {pngHeaderClaiming(60000, 60000), ErrorCode::tooLarge},
        {pngHeaderClaiming(200000, 10), ErrorCode::tooLarge},
    };
    int index = 0;
    for (const auto& [bytes, expected] : cases) {
        // The names have no extension, so the outcome has to come from the bytes. The index is
        // raised here already, hence the index - 1 in the message.
        const fs::path file = folder.file("case" + std::to_string(index++));
        writeBytes(file, bytes);
        // Opening and packing both belong to the reading, since an error may appear only when the
        // pixels are decoded.
        EXPECT_EQ(refusal([&] {
                      const PictureFile picture(file);
                      package(file);
                  }),
                  expected)
            << "case " << index - 1;
    }
}

TEST(BrokenPictures, AFifoIsRefusedWithoutWaitingForAWriter) {
    const ScratchFolder folder;
    const fs::path fifo = folder.file("pipe.png");
    // An ordinary open of a FIFO for reading blocks until someone opens it for writing, and nobody
    // does here, so a decoder that opened it that way would hang instead of failing the
    // expectation.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(refusal([&] { PictureFile{fifo}; }), ErrorCode::notAPicture);
}

TEST(Cropping, ZoomedAndShiftedCropsMatchTheWholePictureReduced) {
    // Drawing a quarter of a picture at twice the scale gives the same pixels as the
    // whole picture drawn at that scale, from the rows and columns it shows.
    const ScratchFolder folder;
    writePam(colourful(800, 600, true), folder.file("source.pam"));
    const PictureFile picture(stored(folder, "photo.png", {"-depth", "8"}));
    std::vector<std::uint8_t> whole(200 * 150, 0);
    // Each canvas pixel covers 4 by 4 stored pixels, as 800 / 200 and 600 / 150 are both 4.
    picture.drawGray(whole, 200, 150, {0, 0, 200, 150});
    std::vector<std::uint8_t> quarter(100 * 75, 0);
    // The same scale, moved left by 100 and up by 75, so canvas pixel (0, 0) shows pixel (100, 75)
    // of the whole drawing and the canvas holds its lower right quarter.
    picture.drawGray(quarter, 100, 75, {-100, -75, 200, 150});
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(quarter[std::size_t(y * 100 + x)],
                      whole[std::size_t((y + 75) * 200 + x + 100)])
                << x << "," << y;
}

TEST(KeptRows, DrawAMovedCropAsDecodingTheFileDoes) {
    const ScratchFolder folder;
    writePam(colourful(900, 500, true), folder.file("source.pam"));
    for (const fs::path& file : {stored(folder, "photo.jpg", {"-quality", "90"}),
                                 stored(folder, "photo.png", {"-depth", "8"})}) {
        PictureFile kept(file);
        // Asked for before the first drawing, so that rows decoded for it can serve the second.
        kept.keepDecodedRows(std::size_t(64) << 20);
        std::vector<std::uint8_t> first(200 * 150, 0);
        // The scale is 270 / 900 = 150 / 500 = 0.3. Moved up by 10, this crop begins 10 / 0.3,
        // about 33 rows, down the stored picture.
        kept.drawGray(first, 200, 150, {-20, -10, 270, 150});
        std::vector<std::uint8_t> again(200 * 150, 0);
        // Moved up by only 5, this crop begins about 17 rows down, above the start of the first
        // one, so it needs rows that the first did not show. The lowest 5 canvas rows lie outside
        // the picture.
        kept.drawGray(again, 200, 150, {-50, -5, 270, 150});
        std::vector<std::uint8_t> fresh(200 * 150, 0);
        // A new PictureFile that was never asked to keep rows gives the result to compare with.
        PictureFile(file).drawGray(fresh, 200, 150, {-50, -5, 270, 150});
        EXPECT_EQ(again, fresh) << file;
    }
}

} // namespace
} // namespace kestrelbay::PictureDecoder
