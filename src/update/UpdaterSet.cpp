// The "updater" command set: reads the updater's settings at start and keeps what every update client needs.
#include "update/UpdaterSet.h"

#include "config/AppContext.h"
#include "lib/ApplicationHandle.h"
#include "lib/ProcessInfo.h"
#include "platform/Platform.h"
#include "update/UpdateClient.h"
#include "update/UpdateError.h"

namespace trelmark::update {

Result<void> UpdaterSet::initialize(const ApplicationHandle& app, const nlohmann::json& config) {
  auto settings = read_updater_settings(config);
  if (!settings) return std::unexpected(settings.error());
  auto context = std::make_shared<UpdaterContext>();
  context->current_version = app.context().package.version;
  context->settings = std::move(*settings);
  const auto& executable = starting_executable();
  context->executable_path = executable ? Result<std::filesystem::path>(*executable)
                                        : update_failure(UpdateErrorKind::Io, "cannot determine the executable path");
  // Held weakly: the application keeps this context, which must not keep the application.
  context->dispatcher = [weak = std::weak_ptr(app.shared())](std::function<void()> task) {
    auto strong = weak.lock();
    return strong && ApplicationHandle(strong).post(std::move(task));
  };
  app.manage(std::move(context));
  return {};
}

AdminRunner main_thread_admin_runner(const ApplicationHandle& app) {
  return [app](const std::string& command) -> Result<void> {
    std::optional<Result<void>> result;
    if (!app.run_on_main([&] { result = app.platform().run_admin_command(command); })) {
      return fail("the main thread is gone");
    }
    return std::move(*result);
  };
}

}  // namespace trelmark::update
