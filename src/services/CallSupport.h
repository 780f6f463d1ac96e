// Helpers of the desktop-service commands: optional arguments, and answering from the task pool.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "bridge/Invocation.h"

namespace trelmark::services {

// An optional named argument: absent or null is none; otherwise it must decode like a required one.
template <typename T>
Result<std::optional<T>> optional_arg(const bridge::Invocation& call, std::string_view key) {
  const auto* body = std::get_if<bridge::Json>(&call.request().body);
  if (!body || !body->is_object()) return std::optional<T>();
  auto it = body->find(key);
  if (it == body->end() || it->is_null()) return std::optional<T>();
  auto value = call.arg<T>(key);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

// Runs `command(call)` on the task pool, as asynchronous commands run; it answers the call from there.
template <typename Command>
void run_async(bridge::Invocation& call, Command command) {
  ApplicationHandle app = call.app();
  app.spawn([call = std::move(call), command = std::move(command)]() mutable { command(call); });
}

}  // namespace trelmark::services
