// What the run loop hands to the command sets' hooks and to the shell's run-event handler.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/EventLoop.h"

namespace trelmark {

namespace loop {

struct Ready {};

// An exit was asked for; a handler may veto it.
struct ExitRequested {
  std::optional<int> code;
  bool* prevented = nullptr;
  void prevent() const { *prevented = true; }
};

struct Exit {};

// The user re-activated the running application (launched it again, clicked its Dock icon).
struct Reopen {
  bool has_visible_windows = false;
};

enum class WindowEventType { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved, ScaleFactorChanged,
                             ThemeChanged, DragEntered, DragOver, Dropped, DragLeft };

struct WindowEvent {
  std::string label;
  WindowEventType type = WindowEventType::CloseRequested;
  platform::WindowEvent data{};
  bool* close_prevented = nullptr;  // CloseRequested only
  // CloseRequested only: set when the page holds the close to decide on it; the shell then leaves the window be.
  bool* close_held = nullptr;
  void prevent_close() const {
    if (close_prevented) *close_prevented = true;
  }
  // Only a close request that has not been to the page yet can be held.
  bool may_hold() const { return close_held != nullptr; }
  void hold_close() const {
    if (!close_held) return;
    *close_held = true;
    prevent_close();
  }
  bool held() const { return close_held && *close_held; }
};

struct MenuEvent {
  std::string id;
};

struct StatusItemEvent {
  platform::StatusItemEvent event;
};

// The page of a web view is gone with the process that ran it (crashed or killed); the view loads the page again.
// Whatever the old page set up (listeners, held closes, calls in flight) has nobody to answer to any more.
struct PageGone {
  std::string webview;
};

}  // namespace loop

struct LoopEvent {
  std::variant<loop::Ready, loop::ExitRequested, loop::Exit, loop::Reopen, loop::WindowEvent, loop::MenuEvent,
               loop::StatusItemEvent, loop::PageGone>
      kind;
};

}  // namespace trelmark
