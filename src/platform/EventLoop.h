// The native event loop, and the events it reports to the application.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace trelmark::platform {

enum class WindowEventKind { Focused, Unfocused, Resized, Moved, Destroyed, ScaleFactorChanged, ThemeChanged,
                             DragEntered, DragOver, Dropped, DragLeft };

struct WindowEvent {
  WindowEventKind kind;
  int x = 0, y = 0;  // Moved, drags: position; Resized, ScaleFactorChanged: width, height (physical pixels)
  double scale_factor = 1;
  bool dark = false;  // ThemeChanged
  std::vector<std::string> paths{};  // DragEntered, Dropped: the files dragged
};

// A pointer event on a status-bar icon.
struct StatusItemEvent {
  std::string id;    // the icon's identifier
  std::string type;  // "Click", "DoubleClick", "Enter", "Move", "Leave"
  std::string button;        // "Left", "Right", "Middle" for clicks
  std::string button_state;  // "Up" or "Down" for "Click"
  double x = 0, y = 0;       // pointer position
};

// What the front-end reports, always on the main thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void ready() = 0;                              // once, when the loop has started
  virtual void reopen(bool has_visible_windows) = 0;     // the user launched or re-activated the application
  virtual void quit_requested() = 0;                     // the application menu's Quit, or the session ending
  virtual void menu_activated(const std::string& id) = 0;
  virtual void status_item_event(const StatusItemEvent& event) = 0;
  // A close request for a window (title bar, Close Window); return false to veto it.
  virtual bool close_requested(const std::string& label) = 0;
  virtual void window_event(const std::string& label, const WindowEvent& event) = 0;
};

// Work for the main thread; move-only, so that it may own what it finishes (a reply, a window's last parts).
using Task = std::move_only_function<void()>;

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs until quit(); returns the code given to quit().
  virtual int run(EventSink& sink) = 0;
  // Queues a task to run on the main thread; callable from any thread. False once the loop has ended.
  virtual bool post(Task task) = 0;
  // Runs `task` on the main thread once `delay` has passed; callable from any thread. False once the loop has ended.
  virtual bool post_after(std::chrono::milliseconds delay, Task task) = 0;
  // Ends run() with `code`; main thread only.
  virtual void quit(int code) = 0;
  virtual bool on_main_thread() const = 0;
};

}  // namespace trelmark::platform
