// The command sets the application registers: its own five, and the built-in ones.
#pragma once

#include "base/Result.h"
#include "bridge/ApplicationHandle.h"
#include "bridge/CommandSet.h"

namespace trelmark {

// autostart, shell, updater, process, notification — in this order.
Result<CommandSets> application_sets();

// path, event, window, webview, app, resources, image, menu, tray, then the channel set.
CommandSets builtin_sets();

}  // namespace trelmark
