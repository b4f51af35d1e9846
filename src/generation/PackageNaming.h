#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How the typed package name becomes the package's internal name and the proposed file name.
namespace kestrelbay::PackageNaming {

inline constexpr int displayNameMaxChars = 12;
inline constexpr std::string_view defaultFileStem = "Backdrop";
inline constexpr std::string_view packageFileExtension = ".pkg";
// The ten characters that never reach a file name; each becomes one fileNameReplacement.
inline constexpr std::string_view forbiddenFileNameChars = "/\\:?%*|\"<>";
inline constexpr char fileNameReplacement = '_';

// The typed name cut to displayNameMaxChars characters and right-filled with spaces to exactly
// that many. Nothing is trimmed.
std::string internalPackageName(std::string_view displayNameStored);

// Whether the typed name gives a package a title: its internal name holds more than white
// space and line breaks.
bool isUsableName(std::string_view displayNameStored);

// The internal name trimmed of white space and line breaks at both ends, with every forbidden
// character and every control character replaced; defaultFileStem when nothing remains.
// Without extension.
std::string sanitizedFileName(std::string_view internalName);

// The file name proposed for the package: the sanitised internal name and packageFileExtension.
std::string proposedFileName(std::string_view internalName);

// Calls `visit` with each code point of `text` and its bytes; a byte that begins no valid UTF-8
// sequence comes alone, with the code point -1.
using CharacterVisitor = std::function<void(std::int32_t codePoint, std::string_view bytes)>;
void forEachCharacter(std::string_view text, const CharacterVisitor& visit);

// A file name as the system gives it (bytes, mostly UTF-8) as text a person can read and a
// package can carry: valid UTF-8 stays, any other byte is read as its Latin-1 character, and
// control characters become fileNameReplacement.
std::string readableText(std::string_view bytes);

} // namespace kestrelbay::PackageNaming
