// The "updater" command set: reads the updater's settings at start and keeps what every update client needs.
#pragma once

#include "bridge/CommandSet.h"
#include "update/Install.h"

namespace trelmark::services {

class UpdaterSet final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return "updater"; }
  // Fails (stopping start-up) when the configuration entry is not valid updater settings.
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json& config) override;
};

// Runs an administrator command on the main thread and waits for its result; for installs on the task pool.
update::AdminRunner main_thread_admin_runner(const ApplicationHandle& app);

}  // namespace trelmark::services
