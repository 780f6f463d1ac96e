// The label rule of the window and web-view commands: the optional `label` names the target, the caller's own
// window when absent or empty.
#pragma once

#include <array>
#include <string>

#include "bridge/Invocation.h"
#include "platform/Window.h"

namespace trelmark::bridge {

// The label the call addresses; an argument error when `label` is not a string.
Result<std::string> target_label(const Invocation& call);
// The window the call addresses, or `not_found` ("window not found", "webview not found"). Main thread.
Result<platform::Window*> target_window(const Invocation& call, const std::string& not_found = "window not found");

// A size or position as the page sends it, {"Logical": {a, b}} or {"Physical": {a, b}}, in physical pixels.
Result<std::array<int, 2>> measure(const Json& value, const char* a, const char* b, double scale);

// {"x", "y"} and {"width", "height"} as the page reads them.
Json position_json(int x, int y);
Json size_json(int width, int height);

}  // namespace trelmark::bridge
