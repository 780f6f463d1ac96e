// The command sets the application registers: its own five, and the built-in ones.
#include "lib/ApplicationSets.h"

#include "PageNames.h"
#include "bridge/NamedSet.h"

namespace trelmark {
namespace {

std::vector<std::shared_ptr<bridge::CommandSet>> named_sets(std::initializer_list<const char*> names) {
  std::vector<std::shared_ptr<bridge::CommandSet>> sets;
  for (const char* name : names) sets.push_back(std::make_shared<bridge::NamedSet>(name));
  return sets;
}

}  // namespace

Result<std::vector<std::shared_ptr<bridge::CommandSet>>> application_sets() {
  return named_sets({"autostart", "shell", "updater", "process", "notification"});
}

std::vector<std::shared_ptr<bridge::CommandSet>> builtin_sets() {
  auto sets = named_sets({"path", "event", "window", "webview", "app", "resources", "image", "menu", "tray"});
  sets.push_back(std::make_shared<bridge::NamedSet>(std::string(names::CHANNEL_SET)));
  return sets;
}

}  // namespace trelmark
