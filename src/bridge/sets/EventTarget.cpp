// Who an event is for: the target of a listener or of an emission, the rule matching them, and event names.
#include "bridge/sets/EventTarget.h"

#include <array>
#include <utility>

#include "url/Regex.h"

namespace trelmark::bridge {

// Converts targets to and from JSON, matches listeners against emissions, and checks event names.
// The table serves both directions: to_json indexes it by the enum's value, while the decoder
// searches it by name. Its rows must therefore stay in the order of TargetKind. The two Decoder
// specializations run while command arguments are read, so a command goes on only with a known
// kind and a valid name.
static constexpr std::array<std::pair<TargetKind, std::string_view>, 6> kKinds{{{TargetKind::Any, "Any"},
                                                                         {TargetKind::AnyLabel, "AnyLabel"},
                                                                         {TargetKind::App, "App"},
                                                                         {TargetKind::Window, "Window"},
                                                                         {TargetKind::Webview, "Webview"},
                                                                         {TargetKind::WebviewWindow, "WebviewWindow"}}};

// Used for both writing and reading, so a label is written for exactly the kinds that require one
// when decoded.
static bool has_label(TargetKind kind) { return kind != TargetKind::Any && kind != TargetKind::App; }

Json to_json(const EventTarget& target) {
  Json json{{"kind", std::string(kKinds[static_cast<std::size_t>(target.kind)].second)}};
  if (has_label(target.kind)) json["label"] = target.label;
  return json;
}

bool receives(const EventTarget& listener, const EventTarget& emission) {
  if (listener.kind == TargetKind::Any || emission.kind == TargetKind::Any) return true;
  // Any listeners have already been accepted above, so of the rest only App listeners hear an
  // emission to App.
  if (emission.kind == TargetKind::App) return listener.kind == TargetKind::App;
  // An App listener has no label to compare and hears no labelled emission. For label "main", a
  // Window listener takes an emission to Window or AnyLabel, but not one to WebviewWindow.
  if (listener.kind == TargetKind::App || listener.label != emission.label) return false;
  // Same label from here on: AnyLabel on either side takes every labelled kind, otherwise the kinds must agree.
  return emission.kind == TargetKind::AnyLabel || listener.kind == TargetKind::AnyLabel ||
         listener.kind == emission.kind;
}

bool is_valid_event_name(std::string_view name) {
  // Compiled once, on the first call, and then shared. If compiling or matching fails, the name
  // counts as invalid.
  static const auto pattern = url::detail::Regex::compile(R"(^[\p{Alphabetic}\p{N}\-\/:_]*$)", false);
  if (!pattern) return false;
  auto matched = pattern->match(name);
  return matched && *matched;
}

}  // namespace trelmark::bridge

namespace trelmark {

using bridge::EventName;
using bridge::EventTarget;
using bridge::TargetKind;

Result<EventTarget> Decoder<EventTarget>::decode(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "an event target");
  auto kind = value.find("kind");
  if (kind == value.end()) return fail("missing field `kind`");
  if (!kind->is_string()) return invalid_type(*kind, "a target kind");
  for (auto [candidate, name] : bridge::kKinds) {
    if (kind->get<std::string>() != name) continue;
    EventTarget target{candidate, {}};
    // For Any and App a label in the input is ignored, not rejected.
    if (!bridge::has_label(candidate)) return target;
    auto label = value.find("label");
    if (label == value.end()) return fail("missing field `label`");
    if (!label->is_string()) return invalid_type(*label, "a string");
    target.label = label->get<std::string>();
    return target;
  }
  // The names are spelled out here and not taken from kKinds, so a new kind has to be added in
  // both places.
  return fail("unknown variant `" + kind->get<std::string>() +
              "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
}

Result<EventName> Decoder<EventName>::decode(const Json& value) {
  auto name = Decoder<std::string>::decode(value);
  if (!name) return std::unexpected(name.error());
  if (!bridge::is_valid_event_name(*name)) {
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return EventName{std::move(*name)};
}

}  // namespace trelmark
