#pragma once

#include "core/Types.h"

#include <QImage>
#include <QString>

namespace kestrelbay::fixtures {

// A template package holding the three text fields and a bitmap stream of the orientation's
// row count, each of which can be left out or resized. As they are by default, it is the
// backdrop book the template builder writes, which the pipeline turns into a package that
// passes the package check; any other shape is a small package whose one part holds just
// those fields and the stream, which the pipeline patches but never saves, as no backdrop
// book holds them.
struct TemplateParts {
    BackdropOrientation orientation = BackdropOrientation::vertical;
    bool title = true;
    int titleFillBytes = 0; // 0xBA bytes after the title's NUL
    bool installerArea = true;
    int installerAreaBytes = 26; // capacity floor(bytes / 2) - 1
    bool identifier = true;
    bool bitmapStream = true;
    int rowSlotBytes = 0;     // 0: the worst case of a packed row, so that every picture fits
    bool wholePackage = true; // false: the header records one byte more than there is
};

ByteBuffer syntheticTemplate(const TemplateParts& parts);

// Writes the package into `folder` under the orientation's template file name; returns its path.
QString writeTemplate(const QString& folder, const TemplateParts& parts);

ByteBuffer readFile(const QString& path);
void writeFile(const QString& path, const ByteBuffer& bytes);

// UTF-16BE bytes of ASCII text.
ByteBuffer utf16(std::string_view ascii);
bool contains(const ByteBuffer& haystack, const ByteBuffer& needle);

// A horizontal gray ramp: plain quantisation and error diffusion give different bitmaps.
QImage grayRamp(int width, int height);

} // namespace kestrelbay::fixtures
