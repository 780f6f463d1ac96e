// The "autostart" command set: launch at login, on and off.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::services {

// enable, disable and is_enabled; the launcher is built once at start and kept in the application's state.
class AutostartSet final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return "autostart"; }
  // Fails (stopping start-up) when the running executable's path cannot be found or made canonical.
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json& config) override;
  bool dispatch(bridge::Invocation& call) override;
};

}  // namespace trelmark::services
