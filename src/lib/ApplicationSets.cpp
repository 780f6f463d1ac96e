// The command sets the application registers: its own five, and the built-in ones.
#include "lib/ApplicationSets.h"

#include "bridge/NamedSet.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/BridgeSets.h"
#include "bridge/sets/ImageSet.h"
#include "bridge/sets/MenuSet.h"
#include "bridge/sets/TraySet.h"
#include "services/AutostartSet.h"
#include "services/NotificationSet.h"
#include "services/ProcessSet.h"
#include "services/ShellSet.h"
#include "services/UpdaterCommands.h"

namespace trelmark {

Result<CommandSets> application_sets() {
  return CommandSets{
      std::make_shared<services::AutostartSet>(),
      std::make_shared<services::ShellSet>(),
      std::make_shared<services::UpdaterCommands>(),
      std::make_shared<services::ProcessSet>(),
      std::make_shared<services::NotificationSet>(),
  };
}

CommandSets builtin_sets() {
  using bridge::NamedSet;
  return {
      std::make_shared<NamedSet>("path", bridge::path_script()),
      std::make_shared<NamedSet>("event", bridge::event_script()),
      std::make_shared<NamedSet>("window", bridge::window_script()),
      std::make_shared<NamedSet>("webview", bridge::webview_script()),
      std::make_shared<NamedSet>("app"),
      std::make_shared<bridge::ResourcesSet>(),
      std::make_shared<bridge::sets::ImageSet>(),
      std::make_shared<bridge::sets::MenuSet>(),
      std::make_shared<bridge::sets::TraySet>(),
      std::make_shared<bridge::ChannelSet>(),
  };
}

}  // namespace trelmark
