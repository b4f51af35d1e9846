/*
 * Builds Newton packages byte by byte in memory, so that tests have files of known content.
 * NosPart gathers objects in one growing buffer and hands out references that are file offsets, so
 * it must know the part's place in the file before the first object is added. Children are added
 * before their parents, whose bodies hold the references, and bytes() completes the part by
 * filling in the root array. writePackage then joins directory, relocation area and parts in that
 * order, and firstPartOffset is where both sides must agree.
 */
#include "ThirdPartyPackages.h"

#include "package/PackageReader.h"

#include <stdexcept>

namespace kestrelbay::testpackages {
namespace {

// An immediate value, not a reference into the part: its low two bits are 10 where add() hands out
// 01, so a symbol needs no other object before it.
constexpr Ref symbolClass = 0x00055552;
constexpr std::uint8_t binaryFlags = 0x40, arrayFlags = 0x41, frameFlags = 0x43;

// Big-endian whatever the host's order: 0x1041 becomes 00 00 10 41. The four bytes must already
// exist, since nothing here grows the buffer.
void put(ByteBuffer& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void append(ByteBuffer& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put(bytes, bytes.size() - 4, value);
}

// The terminator counts in the length, so "Help" takes 10 bytes and an empty text 2.
ByteBuffer utf16Terminated(const std::u16string& text) {
    ByteBuffer bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        bytes.push_back(static_cast<std::uint8_t>(unit));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

ByteBuffer ascii(const std::string& text) {
    return ByteBuffer(text.begin(), text.end());
}

} // namespace

NosPart::NosPart(std::size_t fileOffset) : start_(fileOffset) {
    bytes_.resize(16); // the root array, written by bytes()
}

Ref NosPart::add(std::uint8_t flags, Ref klass, const ByteBuffer& body) {
    // The padding goes in front of the new object, so no object's size includes it. It is counted
    // from the start of the part, not of the file.
    while (bytes_.size() % 8 != 0)
        bytes_.push_back(0xBF);
    const std::size_t at = bytes_.size();
    // The size includes the 12 header bytes. The symbol "book" has a body of 4 + 4 + 1 = 9 bytes,
    // so this word is 21 << 8 | 0x40 = 0x1540.
    append(bytes_, static_cast<std::uint32_t>(12 + body.size()) << 8 | flags);
    append(bytes_, 0);
    append(bytes_, klass);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    // The low bit marks a pointer: in a part at 0x100 the first object lies at 0x110 and its
    // reference is 0x111. The part's offset must be a multiple of 4, or it would disturb the two
    // tag bits.
    return static_cast<Ref>(start_ + at) | 1;
}

// Earlier symbols are not looked up, so asking for one name twice adds two objects.
Ref NosPart::symbol(const std::string& name) {
    ByteBuffer body;
    append(body, PackageReader::symbolHash(name));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    return add(binaryFlags, symbolClass, body);
}

Ref NosPart::string(const std::u16string& text) {
    return binary(symbol("string"), utf16Terminated(text));
}

Ref NosPart::binary(Ref klass, const ByteBuffer& data) {
    return add(binaryFlags, klass, data);
}

Ref NosPart::array(Ref klass, const std::vector<Ref>& slots) {
    ByteBuffer body;
    for (const Ref slot : slots)
        append(body, slot);
    return add(arrayFlags, klass, body);
}

Ref NosPart::frameWithMap(Ref mapFlags, const std::vector<Ref>& tags,
                          const std::vector<Ref>& values) {
    // The map's first slot is nil, so tag i sits in map slot i + 1 while its value sits in frame
    // slot i. Callers pass as many values as tags.
    std::vector<Ref> mapSlots{nil};
    mapSlots.insert(mapSlots.end(), tags.begin(), tags.end());
    const Ref map = array(mapFlags, mapSlots);
    ByteBuffer body;
    for (const Ref value : values)
        append(body, value);
    return add(frameFlags, map, body);
}

Ref NosPart::frame(const std::vector<std::pair<std::string, Ref>>& slots, Ref mapFlags) {
    std::vector<Ref> tags, values;
    for (const auto& [tag, value] : slots) {
        tags.push_back(symbol(tag));
        values.push_back(value);
    }
    return frameWithMap(mapFlags, tags, values);
}

ByteBuffer NosPart::bytes(Ref partFrame) const {
    // Filling in a copy leaves the builder as it was, so it can take more objects and be written
    // again.
    ByteBuffer part = bytes_;
    put(part, 0, 16 << 8 | arrayFlags);
    put(part, 4, 0);
    put(part, 8, nil);
    put(part, 12, partFrame);
    while (part.size() % 8 != 0)
        part.push_back(0xBF);
    return part;
}

std::size_t firstPartOffset(std::size_t relocationBytes) {
    return directorySize + relocationBytes;
}

ByteBuffer writePackage(const PackageSpec& spec) {
    // The copyright at offset 0 of the data area (none: length 0), the name right after it.
    ByteBuffer data = spec.copyright.empty() ? ByteBuffer{} : utf16Terminated(spec.copyright);
    const std::size_t nameAt = data.size();
    const ByteBuffer name = utf16Terminated(spec.name);
    data.insert(data.end(), name.begin(), name.end());
    const std::size_t dataArea = 0x34 + 0x20 * spec.parts.size();
    // The last term reserves the four-byte part infos that the loop below has yet to append to the
    // data.
    if (dataArea + data.size() + 4 * spec.parts.size() > directorySize)
        throw std::length_error("the directory does not fit");

    // Eight signature bytes and four more fill the space up to the flags at 0x0C, so a signature
    // of another length would shift or lose bytes.
    ByteBuffer package = ascii(spec.signature + "xxxx");
    package.resize(directorySize, 0);
    put(package, 0x0C, spec.flags | (spec.relocation.empty() ? 0 : relocationFlag));
    put(package, 0x10, spec.version);
    put(package, 0x14, static_cast<std::uint32_t>(nameAt));
    put(package, 0x18, static_cast<std::uint32_t>(nameAt << 16 | name.size()));
    put(package, 0x20, spec.creationDate);
    put(package, 0x2C, directorySize);
    put(package, 0x30, static_cast<std::uint32_t>(spec.parts.size()));
    // Part offsets count from the first part, not from the start of the file, so the relocation
    // area does not enter into them. The driver's parts get 0 and 300.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < spec.parts.size(); ++i) {
        const PartSpec& part = spec.parts[i];
        const std::size_t entry = 0x34 + 0x20 * i;
        put(package, entry, static_cast<std::uint32_t>(offset));
        put(package, entry + 4, static_cast<std::uint32_t>(part.data.size()));
        put(package, entry + 8, static_cast<std::uint32_t>(part.data.size()));
        std::copy(part.type.begin(), part.type.end(), package.begin() + entry + 0x0C);
        put(package, entry + 0x14, part.flags);
        // The part info: the part's type again, as Newton Press writes it.
        const std::size_t infoAt = data.size();
        data.insert(data.end(), part.type.begin(), part.type.end());
        put(package, entry + 0x18, static_cast<std::uint32_t>(infoAt << 16 | 4));
        offset += part.data.size();
    }
    // Copied only now because the loop was still adding part infos to the data.
    std::copy(data.begin(), data.end(), package.begin() + dataArea);
    package.insert(package.end(), spec.relocation.begin(), spec.relocation.end());
    for (const PartSpec& part : spec.parts)
        package.insert(package.end(), part.data.begin(), part.data.end());
    // The total size is known only once relocation and parts are in place.
    put(package, 0x1C, static_cast<std::uint32_t>(package.size()));
    return package;
}

std::vector<ThirdPartyPackage> thirdPartyPackages() {
    std::vector<ThirdPartyPackage> packages;

    NosPart help(firstPartOffset());
    const Ref book = help.frame({{"isbn", help.string(u"NTHelp:APPLE")},
                                 {"title", help.string(u"Newton Help")},
                                 {"shortTitle", help.string(u"Help")}},
                                integer(2)); // a shared map, as Newton Press writes them
    packages.push_back(
        {"HelpBook",
         writePackage({.name = u"Newton Help:APPLE",
                       .copyright = u"\u00A9 1996 Apple Computer, Inc.",
                       .parts = {{"book", 0x81, help.bytes(help.frame({{"book", book}}))}}})});

    // Native code in a protocol part, registered by an auto part whose map's flags word is a
    // pointer, which NTK's own maps never hold but a hand-built driver may.
    ByteBuffer code(300);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The auto part follows 300 bytes of code, so its references count from 256 + 300 = 556.
    // Changing the order of the parts would mean changing this offset.
    NosPart driverAuto(firstPartOffset() + code.size());
    const Ref oddFlags = driverAuto.symbol("driverFlags");
    const Ref install =
        driverAuto.frameWithMap(oddFlags, {driverAuto.symbol("devInstallScript")}, {integer(1)});
    packages.push_back(
        {"NetworkDriver", writePackage({.signature = "package1",
                                        .name = u"Ethernet Driver:NEWTON",
                                        .parts = {{"prot", 0x00, code},
                                                  {"auto", 0x81, driverAuto.bytes(install)}}})});

    // An auto part whose frame map holds an integer where a tag belongs.
    NosPart autoPart(firstPartOffset());
    const Ref frame =
        autoPart.frameWithMap(integer(0),
                              {autoPart.symbol("installScript"), autoPart.symbol("removeScript"),
                               autoPart.symbol("app"), integer(4)},
                              {nil, nil, autoPart.symbol("keyboards"), integer(5)});
    packages.push_back(
        {"AutoPart", writePackage({.name = u"Keyboards:KBRD",
                                   .version = 17,
                                   .parts = {{"auto", 0x81, autoPart.bytes(frame)}}})});

    // A package1 whose relocation area comes before its form part.
    ByteBuffer relocation;
    // Seven words make 28 bytes, which moves the form part to 256 + 28 = 284.
    for (const std::uint32_t word : {0u, 28u, 1024u, 1u, 0u, 0x00000002u, 0x01020000u})
        append(relocation, word);
    NosPart form(firstPartOffset(relocation.size()));
    const Ref base =
        form.frame({{"appSymbol", form.symbol("Tester:TEST")}, {"title", form.string(u"Tester")}});
    packages.push_back(
        {"WithRelocation", writePackage({.signature = "package1",
                                         .name = u"Tester:TEST",
                                         .relocation = relocation,
                                         .parts = {{"form", 0x81, form.bytes(base)}}})});
    return packages;
}

} // namespace kestrelbay::testpackages
