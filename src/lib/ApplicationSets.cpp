// The command sets the application registers: its own five, and the built-in ones.
#include "lib/ApplicationSets.h"

#include "bridge/BridgeSets.h"
#include "bridge/NamedSet.h"
#include "bridge/PageScripts.h"
#include "update/UpdaterSet.h"

namespace trelmark {
namespace {

std::vector<std::shared_ptr<bridge::CommandSet>> named_sets(std::initializer_list<const char*> names) {
  std::vector<std::shared_ptr<bridge::CommandSet>> sets;
  for (const char* name : names) sets.push_back(std::make_shared<bridge::NamedSet>(name));
  return sets;
}

}  // namespace

Result<std::vector<std::shared_ptr<bridge::CommandSet>>> application_sets() {
  auto sets = named_sets({"autostart", "shell"});
  sets.push_back(std::make_shared<update::UpdaterSet>());
  auto rest = named_sets({"process", "notification"});
  sets.insert(sets.end(), rest.begin(), rest.end());
  return sets;
}

std::vector<std::shared_ptr<bridge::CommandSet>> builtin_sets() {
  using bridge::NamedSet;
  return {
      std::make_shared<NamedSet>("path", bridge::path_script()),
      std::make_shared<NamedSet>("event", bridge::event_script()),
      std::make_shared<NamedSet>("window", bridge::window_script()),
      std::make_shared<NamedSet>("webview", bridge::webview_script()),
      std::make_shared<NamedSet>("app"),
      std::make_shared<bridge::ResourcesSet>(),
      std::make_shared<NamedSet>("image"),
      std::make_shared<NamedSet>("menu"),
      std::make_shared<NamedSet>("tray"),
      std::make_shared<bridge::ChannelSet>(),
  };
}

}  // namespace trelmark
