#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

// File names as the system gives them: bytes, mostly but not always UTF-8. A QString carries a
// byte that belongs to no valid UTF-8 sequence as the lone surrogate U+DC80 + byte, so a name
// read from the command line or from a folder goes back to the system unchanged. Such a path is
// handed to the system only through nativePath: Qt's own file classes would change those bytes.
namespace kestrelbay::NativePath {

QString fromNative(std::string_view bytes);
std::string toNative(const QString& path);

// The program's arguments after its name, each read by fromNative.
QStringList arguments(int argc, char** argv);

// The path as messages show it (PackageNaming::readableText).
QString readable(const QString& path);

} // namespace kestrelbay::NativePath
