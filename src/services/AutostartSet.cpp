// The "autostart" command set: launch at login, on and off.
#include "services/AutostartSet.h"

#include "config/AppContext.h"
#include "base/ProcessInfo.h"
#include "platform/Platform.h"
#include "services/CallSupport.h"
#include "services/Launcher.h"

namespace trelmark::services {
namespace {

using Action = void (*)(bridge::Invocation&, const LoginItem&, const Launcher&);

// Writes the login file anew even if it is already there, so enabling twice succeeds and refreshes
// its content.
void enable(bridge::Invocation& call, const LoginItem& item, const Launcher& launcher) {
  auto written = enable_login_item(launcher, item);
  if (!written) return call.reject(written.error().text);
  call.resolve(nullptr);
}

// Resolves also when the item was not enabled, since a missing file counts as removed. The unused
// launcher keeps the signature that Action needs.
void disable(bridge::Invocation& call, const LoginItem& item, const Launcher&) {
  auto removed = disable_login_item(item);
  if (!removed) return call.reject(removed.error().text);
  call.resolve(nullptr);
}

void is_enabled(bridge::Invocation& call, const LoginItem& item, const Launcher&) {
  call.resolve(login_item_enabled(item));
}

}  // namespace

// The path is resolved once here and the launcher is stored by its type, which is how dispatch
// finds it again with state<Launcher>().
Result<void> AutostartSet::initialize(const ApplicationHandle& app, const nlohmann::json&) {
  auto launcher = make_launcher(app.context().package.name, starting_executable());
  if (!launcher) return std::unexpected(launcher.error());
  app.manage(std::make_shared<Launcher>(std::move(*launcher)));
  return {};
}

bool AutostartSet::dispatch(bridge::Invocation& call) {
  const std::string& command = call.command();
  Action action = command == "enable"       ? enable
                  : command == "disable"    ? disable
                  : command == "is_enabled" ? is_enabled
                                            : nullptr;
  // The name is checked before run_async moves the call away, so for an unknown command the caller
  // gets false and a call that is still whole.
  if (!action) return false;
  // Captures only the function pointer, not this, so the pooled task does not depend on the
  // command set's lifetime.
  run_async(call, [action](bridge::Invocation& c) {
    const auto& app = c.app();
    auto launcher = app.state<Launcher>();
    if (!launcher) return c.reject("launch at login is not set up");
    auto item = login_item(app.platform().login_item_kind(), *launcher, app.context().config.identifier);
    if (!item) return c.reject(item.error().text);
    action(c, *item, *launcher);
  });
  return true;
}

}  // namespace trelmark::services
