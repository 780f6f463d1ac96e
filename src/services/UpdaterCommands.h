// The "updater" command set as the page sees it: check, download, install and download_and_install.
#pragma once

#include "bridge/CommandSet.h"
#include "services/UpdaterSet.h"

namespace trelmark::services {

// Reads the updater's settings at start (through UpdaterSet) and answers the page's four commands on
// the task pool. Found updates and downloaded packages live in the calling web view's resource table. Nothing
// here restarts the application, and nothing is shared with the startup update task but the read-only settings.
class UpdaterCommands final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return settings_.name(); }
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json& config) override {
    return settings_.initialize(app, config);
  }
  bool dispatch(bridge::Invocation& call) override;

 private:
  UpdaterSet settings_;
};

}  // namespace trelmark::services
