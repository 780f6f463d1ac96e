// The label rule of the window and web-view commands.
#include "bridge/sets/WindowTarget.h"

#include <algorithm>

namespace trelmark::bridge {

Result<std::string> target_label(const Invocation& call) {
  auto label = call.optional_arg<std::string>("label");
  if (!label) return std::unexpected(label.error());
  if (!*label || (*label)->empty()) return call.window_label();
  return std::move(**label);
}

Result<platform::Window*> target_window(const Invocation& call, const std::string& not_found) {
  auto label = target_label(call);
  if (!label) return std::unexpected(label.error());
  auto* window = call.app().window(*label);
  if (!window) return fail(not_found);
  return window;
}

Json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return {{"width", std::max(0, width)}, {"height", std::max(0, height)}}; }

}  // namespace trelmark::bridge
