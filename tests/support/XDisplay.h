// A test's own connection to the X server: the application's windows as a window manager or a panel sees them,
// their properties, what the screen shows, and pointer and keyboard input through the XTEST extension.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's own names, declared without its header: its macros (None, Bool, Status) would meet GoogleTest's names in
// the files that include this one.
typedef struct _XDisplay Display;

namespace trelmark::testing {

using XWindow = unsigned long;

// The RGB pixels of a part of the screen, rows top to bottom.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> pixels;
  const std::array<std::uint8_t, 3>& at(int column, int row) const { return pixels[row * width + column]; }
};

class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  Display* get() const { return display_; }
  XWindow root() const;

  // The top-level window of process `pid` named `title`, or 0. GDK also names its small, never mapped group-leader
  // window after the application, so the largest one is taken. Under a window manager the top-level windows sit
  // inside its frames, one level down.
  XWindow find(pid_t pid, const std::string& title) const;
  // The first viewable top-level window of the type, such as "_NET_WM_WINDOW_TYPE_DOCK" (a panel) or
  // "_NET_WM_WINDOW_TYPE_POPUP_MENU" (an open menu), or 0.
  XWindow find_type(const char* type) const;
  bool viewable(XWindow window) const;
  // Position on the screen and size.
  std::array<int, 4> geometry(XWindow window) const;
  // Asks the window to close, as a window manager's close button does.
  void request_close(XWindow window) const;
  bool has_focus(XWindow window) const;

  // WM_CLASS: the instance name and the class name.
  std::optional<std::pair<std::string, std::string>> window_class(XWindow window) const;
  // A property of 32-bit items (CARDINAL, WINDOW) of `window`, each as an unsigned long as Xlib hands them over.
  std::vector<unsigned long> property_items(XWindow window, const char* property) const;

  // What the screen shows in the rectangle.
  ScreenArea capture(int x, int y, int width, int height) const;
  // A press and release of pointer `button` at (x, y), and of the key with the keysym's name, as a user's.
  void click(int x, int y, unsigned button = 1) const;
  void press_key(const char* keysym) const;

 private:
  void find_in(XWindow under, pid_t pid, const std::string& title, int depth, XWindow& found, long& found_area) const;

  Display* display_;
};

}  // namespace trelmark::testing
