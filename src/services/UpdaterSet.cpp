// The "updater" command set: reads the updater's settings at start and keeps what every update client needs.
#include "services/UpdaterSet.h"

#include "base/ProcessInfo.h"
#include "bridge/ApplicationHandle.h"
#include "config/AppContext.h"
#include "platform/Platform.h"
#include "update/UpdateClient.h"
#include "update/UpdateError.h"

namespace trelmark::services {

using update::UpdaterContext;
using update::UpdateErrorKind;

// Leaves one shared UpdaterContext with the application handle. Invalid settings return before
// manage() is reached, so a half-filled context is never registered.
Result<void> UpdaterSet::initialize(const ApplicationHandle& app, const nlohmann::json& config) {
  auto settings = update::read_updater_settings(config);
  if (!settings) return std::unexpected(settings.error());
  auto context = std::make_shared<UpdaterContext>();
  context->current_version = app.context().package.version;
  context->settings = std::move(*settings);
  const auto& executable = starting_executable();
  // An unknown executable path is stored as an Io failure, not returned: initialize() still
  // succeeds, and the error waits for whoever reads the path.
  context->executable_path = executable ? Result<std::filesystem::path>(*executable)
                                        : update::update_failure(UpdateErrorKind::Io, "cannot determine the executable path");
  app.manage(std::move(context));
  return {};
}

update::AdminRunner main_thread_admin_runner(const ApplicationHandle& app) {
  return [app](const std::string& command) -> Result<void> {
    // The task writes this local by reference, which works only because run_on_main() waits for
    // it. When that call returns false, `result` may be empty and must not be dereferenced.
    std::optional<Result<void>> result;
    if (!app.run_on_main([&] { result = app.platform().run_admin_command(command); })) {
      return fail("the main thread is gone");
    }
    return std::move(*result);
  };
}

}  // namespace trelmark::services
