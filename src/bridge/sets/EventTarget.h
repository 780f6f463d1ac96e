// Who an event is for: the target of a listener or of an emission, the rule matching them, and event names.
#pragma once

#include <string>
#include <string_view>

#include "base/JsonDecoding.h"

namespace trelmark::bridge {

using Json = nlohmann::json;

enum class TargetKind { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
  TargetKind kind = TargetKind::Any;
  std::string label;  // for AnyLabel, Window, Webview and WebviewWindow
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

Json to_json(const EventTarget& target);

// Whether a listener registered with `listener` receives an emission to `emission`. A listener or an emission
// for Any takes everything of its name.
bool receives(const EventTarget& listener, const EventTarget& emission);

// Unicode letters and digits, "-", "/", ":" and "_"; the empty name is allowed.
bool is_valid_event_name(std::string_view name);

// An event name as a command argument, checked while the arguments are read.
struct EventName {
  std::string value;
};

}  // namespace trelmark::bridge

namespace trelmark {

template <>
struct Decoder<bridge::EventTarget> {
  static Result<bridge::EventTarget> decode(const Json& value);
};

template <>
struct Decoder<bridge::EventName> {
  static Result<bridge::EventName> decode(const Json& value);
};

}  // namespace trelmark
