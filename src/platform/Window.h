// A native top-level window holding one web view.
#pragma once

#include <optional>
#include <string>

#include "base/Result.h"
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
};

}  // namespace trelmark::platform
