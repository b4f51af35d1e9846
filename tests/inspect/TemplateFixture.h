#pragma once

#include "core/Types.h"

#include <QString>

namespace kestrelbay::testing {

// A small stand-in for a template package: the three text fields and, when asked, a bitmap
// stream whose every row slot holds the worst case of a packed row.
struct TemplateShape {
    BackdropOrientation orientation = BackdropOrientation::vertical;
    bool title = true;
    int titleFillBytes = 0; // 0xBA bytes after the title's NUL; each two add a character
    bool installerArea = true;
    int installerAreaBytes = 26; // holds floor(bytes / 2) - 1 characters
    bool bitmapStream = false;
};

ByteBuffer templatePackage(const TemplateShape& shape);

// Writes the package into `folder` under the orientation's template file name; returns its path.
QString writeTemplate(const QString& folder, const TemplateShape& shape);

} // namespace kestrelbay::testing
