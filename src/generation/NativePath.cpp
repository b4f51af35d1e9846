/*
 * Converts file names between system bytes and QString, with fromNative and toNative as a pair
 * that must agree on the escape range. The other two functions are built on them.
 */
#include "generation/NativePath.h"

#include "generation/PackageNaming.h"

namespace kestrelbay::NativePath {
namespace {

constexpr char16_t escapeBase = 0xDC00; // U+DC80 ... U+DCFF stand for the bytes 0x80 ... 0xFF

} // namespace

QString fromNative(std::string_view bytes) {
    QString path;
    path.reserve(qsizetype(bytes.size()));
    PackageNaming::forEachCharacter(bytes, [&](std::int32_t c, std::string_view character) {
        // A negative c marks a byte outside valid UTF-8: 0xE9 becomes U+DCE9, from which toNative
        // subtracts the base to regain 0xE9.
        if (c < 0)
            path += QChar(char16_t(escapeBase + static_cast<unsigned char>(character.front())));
        else
            path += QString::fromUtf8(character.data(), qsizetype(character.size()));
    });
    return path;
}

std::string toNative(const QString& path) {
    std::string bytes;
    bytes.reserve(std::size_t(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        const bool escaped = unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF &&
                             (i == 0 || !path[i - 1].isHighSurrogate());
        if (escaped) {
            bytes += static_cast<char>(unit - escapeBase);
            continue;
        }
        // A surrogate pair is converted in one go, since half of it has no UTF-8 form. U+1F4C0 is
        // D83D DCC0, and i then steps past DCC0, which lies inside the escape range.
        const qsizetype count = path[i].isHighSurrogate() && i + 1 < path.size() ? 2 : 1;
        bytes += path.mid(i, count).toStdString();
        i += count - 1;
    }
    return bytes;
}

QStringList arguments(int argc, char** argv) {
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list.append(fromNative(argv[i]));
    return list;
}

QString readable(const QString& path) {
    // Going back to bytes first gives readableText the original name, not the surrogates standing
    // in for its bytes.
    return QString::fromStdString(PackageNaming::readableText(toNative(path)));
}

} // namespace kestrelbay::NativePath
