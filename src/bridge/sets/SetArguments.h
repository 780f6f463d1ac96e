// Reading the optional arguments of the built-in commands, and fields of their option objects.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/Invocation.h"

namespace trelmark::bridge::sets {

// An argument that may be missing or null (both mean absent); a value that does not decode is the call's error.
template <typename T>
Result<std::optional<T>> optional_arg(const Invocation& call, std::string_view key) {
  const auto* body = std::get_if<Json>(&call.request().body);
  if (!body || !body->is_object()) return std::nullopt;
  auto it = body->find(key);
  if (it == body->end() || it->is_null()) return std::nullopt;
  auto value = call.arg<T>(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// The text for an argument whose value (or a part of it) is wrong: "invalid args `{key}` for command `{name}`: ...".
inline std::unexpected<Error> invalid_args(const Invocation& call, std::string_view key, const std::string& message) {
  return fail("invalid args `" + std::string(key) + "` for command `" + call.command() + "`: " + message);
}

// A field of an option object that may be missing or null; the failure is the decoder's message.
template <typename T>
Result<std::optional<T>> option_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  auto value = decode<T>(*it);
  if (!value) return fail("field `" + std::string(key) + "`: " + value.error().text);
  return std::optional<T>(std::move(*value));
}

}  // namespace trelmark::bridge::sets
