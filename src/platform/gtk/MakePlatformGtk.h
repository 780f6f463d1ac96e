// The GTK front-end's factory, for the process entry: it keeps the toolkit's headers out of what includes it.
#pragma once

#include <memory>

#include "platform/Platform.h"

namespace trelmark::platform::gtk {

std::unique_ptr<Platform> make_platform();

}  // namespace trelmark::platform::gtk
