// The command sets the application registers: its own five, and the built-in ones.
#include "lib/ApplicationSets.h"

#include "bridge/sets/AppSet.h"
#include "bridge/sets/BridgeSets.h"
#include "bridge/sets/EventSet.h"
#include "bridge/sets/ImageSet.h"
#include "bridge/sets/MenuSet.h"
#include "bridge/sets/PathSet.h"
#include "bridge/sets/TraySet.h"
#include "bridge/sets/WebviewSet.h"
#include "bridge/sets/WindowSet.h"
#include "services/AutostartSet.h"
#include "services/NotificationSet.h"
#include "services/ProcessSet.h"
#include "services/ShellSet.h"
#include "services/UpdaterCommands.h"

namespace trelmark {

// Makes the command sets that run_application assembles at start-up. Those from application_sets
// are registered on the builder one by one, in list order, while those from builtin_sets are
// handed to Application::build as one list. Each call makes new set objects, and the returned list
// shares ownership of them with whoever copies a pointer.
Result<CommandSets> application_sets() {
  return CommandSets{
      std::make_shared<services::AutostartSet>(),
      std::make_shared<services::ShellSet>(),
      std::make_shared<services::UpdaterCommands>(),
      std::make_shared<services::ProcessSet>(),
      std::make_shared<services::NotificationSet>(),
  };
}

// The plain return type leaves no way to report an error, whereas an error from the application's
// sets makes run_application stop with the fatal status.
CommandSets builtin_sets() {
  return {
      std::make_shared<bridge::PathSet>(),
      std::make_shared<bridge::EventSet>(),
      std::make_shared<bridge::WindowSet>(),
      std::make_shared<bridge::WebviewSet>(),
      std::make_shared<bridge::AppSet>(),
      std::make_shared<bridge::ResourcesSet>(),
      std::make_shared<bridge::sets::ImageSet>(),
      std::make_shared<bridge::sets::MenuSet>(),
      std::make_shared<bridge::sets::TraySet>(),
      std::make_shared<bridge::ChannelSet>(),
  };
}

}  // namespace trelmark
