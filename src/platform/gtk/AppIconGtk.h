// The application's own icon on the desktop: what a window shows when the page has given it none.
#pragma once

#include <vector>

#include "platform/Image.h"

namespace trelmark::platform::gtk {

// Makes `icons` (one PNG file per size) the icon of every window without one of its own: title bars, task lists
// and window switchers pick the size they draw at. Files that do not decode are left out.
void set_default_window_icons(const std::vector<IconFile>& icons);

}  // namespace trelmark::platform::gtk
