// The command sets the application registers: its own five, and the built-in ones.
#include "lib/ApplicationSets.h"

#include "bridge/NamedSet.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/BridgeSets.h"
#include "services/UpdaterSet.h"
#include "bridge/sets/ImageSet.h"
#include "bridge/sets/MenuSet.h"
#include "bridge/sets/TraySet.h"

namespace trelmark {

Result<CommandSets> application_sets() {
  using bridge::NamedSet;
  return CommandSets{
      std::make_shared<NamedSet>("autostart"),
      std::make_shared<NamedSet>("shell"),
      std::make_shared<services::UpdaterSet>(),
      std::make_shared<NamedSet>("process"),
      std::make_shared<NamedSet>("notification"),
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
