// The main window's lifecycle: a close request hides it, show_main brings it back.
#include "lib/WindowLifecycle.h"

#include "base/MainThread.h"
#include "platform/Window.h"

namespace trelmark {

void on_window_event(const ApplicationHandle& app, const loop::WindowEvent& event) {
  MAIN_THREAD_ONLY();
  if (event.type != loop::WindowEventType::CloseRequested || event.label != kMainWindow) return;
  // The page holds the close to decide on it; the window stays until the page lets it go.
  if (event.held()) return;
  if (auto* window = app.window(event.label)) (void)window->hide();
  event.prevent_close();
}

void show_main(const ApplicationHandle& app) {
  MAIN_THREAD_ONLY();
  auto* window = app.window(kMainWindow);
  if (!window) return;
  // Focus acts only on a visible, restored window, hence this order.
  (void)window->show();
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace trelmark
