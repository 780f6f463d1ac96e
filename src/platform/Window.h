// A native top-level window holding one web view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Result.h"
#include "platform/Image.h"
#include "platform/WebView.h"

namespace trelmark::platform {

struct WindowOptions {
  std::string label;
  std::string title;
  double width = 800, height = 600;  // logical pixels
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
};

enum class Theme { Light, Dark };

// Everything a window can be asked about, read at once on the main thread.
struct WindowState {
  double scale_factor = 1;
  Rect inner;  // the content area, on the screen
  Rect outer;  // the frame, decorations included
  bool fullscreen = false, minimized = false, maximized = false, focused = false, decorated = true,
       resizable = true, maximizable = true, minimizable = true, closable = true, visible = true, enabled = true,
       always_on_top = false;
  std::string title;
  Theme theme = Theme::Light;
};

enum class WindowAction { Center, Maximize, Unmaximize, Minimize, StartDragging };

// On/off settings. Those the desktop has no notion of are accepted and have no effect there.
enum class WindowFlag {
  Resizable, Enabled, Maximizable, Minimizable, Closable, Decorations, Shadow, AlwaysOnTop, AlwaysOnBottom,
  ContentProtected, Fullscreen, SimpleFullscreen, Focusable, SkipTaskbar, CursorGrab, CursorVisible,
  IgnoreCursorEvents, VisibleOnAllWorkspaces
};

// Text settings; none resets to the default.
enum class WindowText { Title, CursorIcon, BadgeLabel, Theme, TitleBarStyle, ResizeDragging, Effects, ProgressBar };

// Sizes and positions in physical pixels; none removes a limit.
enum class WindowGeometry { Size, MinSize, MaxSize, Position, CursorPosition };

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  // Brings the window to the front with keyboard focus; does nothing when hidden or minimised.
  virtual Result<void> set_focus() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_focused() const = 0;

  virtual WindowState state() const = 0;
  virtual Result<void> perform(WindowAction action) = 0;
  virtual Result<void> set_flag(WindowFlag flag, bool on) = 0;
  virtual Result<void> set_text(WindowText what, const std::optional<std::string>& value) = 0;
  // Size settings read width/height as the pair; positions read x/y.
  virtual Result<void> set_geometry(WindowGeometry what, const std::optional<std::array<int, 2>>& value) = 0;
  virtual Result<void> set_icon(const std::optional<Image>& icon) = 0;
  virtual Result<void> set_background_color(const std::optional<std::array<std::uint8_t, 4>>& rgba) = 0;
  // none cancels a request; true asks urgently.
  virtual Result<void> request_user_attention(std::optional<bool> critical) = 0;
  virtual Result<void> set_badge_count(std::optional<std::int64_t> count) = 0;
  // Removes the window without a close request.
  virtual Result<void> destroy() = 0;
};

}  // namespace trelmark::platform
