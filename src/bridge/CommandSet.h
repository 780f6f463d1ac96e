// A named group of page commands with an initialisation step, a dispatcher, a loop-event hook and a page script.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace trelmark {
class ApplicationHandle;
struct LoopEvent;
}  // namespace trelmark

namespace trelmark::bridge {

class Invocation;

class CommandSet {
 public:
  virtual ~CommandSet() = default;
  virtual std::string_view name() const = 0;
  // Called once at start with the set's configuration entry, or JSON null when it has none.
  virtual Result<void> initialize(const ApplicationHandle&, const nlohmann::json& /*config*/) { return {}; }
  // Takes the call and answers it (now or later, from any thread), or returns false without touching it when the
  // set has no such command.
  virtual bool dispatch(Invocation& /*call*/) { return false; }
  // Injected into every page after the bridge scripts, in registration order.
  virtual std::optional<std::string_view> page_script() const { return std::nullopt; }
  virtual void on_event(const ApplicationHandle&, const LoopEvent&) {}
};

}  // namespace trelmark::bridge
