// The main window's lifecycle: a close request hides it, show_main brings it back.
#pragma once

#include "bridge/ApplicationHandle.h"
#include "bridge/LoopEvent.h"

namespace trelmark {

inline constexpr std::string_view kMainWindow = "main";

// The shell's window-event handler: hides `main` on a close request and vetoes the close; a close that the page
// holds is left to the page.
void on_window_event(const ApplicationHandle& app, const loop::WindowEvent& event);

// Shows, restores and focuses the main window, ignoring each step's error; nothing when there is no such window.
void show_main(const ApplicationHandle& app);

}  // namespace trelmark
