// The label rule of the window and web-view commands.
#include "bridge/sets/WindowTarget.h"

#include <algorithm>

namespace trelmark::bridge {

// Works out which window a command is about and converts the sizes and positions that pass between
// page and window. target_window builds on target_label, while measure and the two JSON helpers
// stand alone and hold no state.
Result<std::string> target_label(const Invocation& call) {
  auto label = call.optional_arg<std::string>("label");
  if (!label) return std::unexpected(label.error());
  // Absent and empty labels both fall back to the caller's window.
  if (!*label || (*label)->empty()) return call.window_label();
  return std::move(**label);
}

// On success the pointer is never null, so callers dereference it without a check.
Result<platform::Window*> target_window(const Invocation& call, const std::string& not_found) {
  auto label = target_label(call);
  if (!label) return std::unexpected(label.error());
  auto* window = call.app().window(*label);
  if (!window) return fail(not_found);
  return window;
}

// A size or position as the page sends it: {"Logical": {...}} or {"Physical": {...}} with the two named fields.
Result<std::array<int, 2>> measure(const Json& value, const char* a, const char* b, double scale) {
  if (!value.is_object() || value.size() != 1) return invalid_type(value, "a logical or physical size or position");
  auto [kind, fields] = *value.items().begin();
  // Factor 0 marks an unknown kind, which the next line rejects.
  double factor = kind == "Logical" ? scale : kind == "Physical" ? 1 : 0;
  if (factor == 0) return fail("unknown variant `" + kind + "`, expected `Logical` or `Physical`");
  if (!fields.is_object() || !fields.contains(a) || !fields.contains(b) || !fields[a].is_number() ||
      !fields[b].is_number()) {
    return fail(std::string("missing or invalid field `") + a + "` or `" + b + "`");
  }
  // The cast drops the fraction: 333 at scale 1.25 is 416.25 and becomes 416.
  return std::array<int, 2>{static_cast<int>(fields[a].get<double>() * factor),
                            static_cast<int>(fields[b].get<double>() * factor)};
}

Json position_json(int x, int y) { return {{"x", x}, {"y", y}}; }
// Negative sizes are reported as 0.
Json size_json(int width, int height) { return {{"width", std::max(0, width)}, {"height", std::max(0, height)}}; }

}  // namespace trelmark::bridge
