#pragma once

#include "app/ContentView.h"

namespace kestrelbay::TemplateInfo {

// The "Some Dev stuff..." action: builds the report for the window's current settings, caches
// the capacities and presents the report; a failure shows only on the status line.
void showTemplateInfo(ContentView& view);

} // namespace kestrelbay::TemplateInfo
