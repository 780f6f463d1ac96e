// The command sets the application registers: its own five, and the built-in ones.
#include "lib/ApplicationSets.h"

#include "bridge/NamedSet.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/AppSet.h"
#include "bridge/sets/BridgeSets.h"
#include "bridge/sets/EventSet.h"
#include "bridge/sets/PathSet.h"
#include "bridge/sets/WebviewSet.h"
#include "bridge/sets/WindowSet.h"
#include "services/UpdaterSet.h"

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
      std::make_shared<bridge::PathSet>(),
      std::make_shared<bridge::EventSet>(),
      std::make_shared<bridge::WindowSet>(),
      std::make_shared<bridge::WebviewSet>(),
      std::make_shared<bridge::AppSet>(),
      std::make_shared<bridge::ResourcesSet>(),
      std::make_shared<NamedSet>("image"),
      std::make_shared<NamedSet>("menu"),
      std::make_shared<NamedSet>("tray"),
      std::make_shared<bridge::ChannelSet>(),
  };
}

}  // namespace trelmark
