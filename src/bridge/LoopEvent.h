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
                             ThemeChanged };

struct WindowEvent {
  std::string label;
  WindowEventType type = WindowEventType::CloseRequested;
  platform::WindowEvent data{};
  bool* close_prevented = nullptr;  // CloseRequested only
  void prevent_close() const {
    if (close_prevented) *close_prevented = true;
  }
};

struct MenuEvent {
  std::string id;
};

struct StatusItemEvent {
  platform::StatusItemEvent event;
};

}  // namespace loop

struct LoopEvent {
  std::variant<loop::Ready, loop::ExitRequested, loop::Exit, loop::Reopen, loop::WindowEvent, loop::MenuEvent,
               loop::StatusItemEvent>
      kind;
};

}  // namespace trelmark
