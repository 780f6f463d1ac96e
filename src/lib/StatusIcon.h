// The status-bar icon with its "Open Trelmark" / "Quit Trelmark" menu, and the handler for every menu.
#pragma once

#include "base/Result.h"
#include "bridge/ApplicationHandle.h"
#include "bridge/LoopEvent.h"

namespace trelmark {

// Builds the menu and the icon and records the icon in the application; the first error stops it.
Result<void> build_status_icon(const ApplicationHandle& app);

// "open" shows the main window, "quit" exits with 0; any other id does nothing.
void on_menu_event(const ApplicationHandle& app, const loop::MenuEvent& event);

}  // namespace trelmark
