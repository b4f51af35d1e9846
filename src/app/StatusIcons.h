#pragma once

#include "core/Types.h"

#include <QIcon>

namespace kestrelbay::StatusIcons {

// The status line's symbol: the desktop theme's icon where it has one, otherwise a drawn
// check mark in a circle, a triangle with an exclamation mark, or an octagon with a cross.
QIcon statusIcon(StatusLevel level);

// The drawn icons alone.
QIcon drawnIcon(StatusLevel level);

} // namespace kestrelbay::StatusIcons
