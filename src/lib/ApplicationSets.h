// The command sets the application registers: its own five, and the built-in ones.
#pragma once

#include <memory>
#include <vector>

#include "base/Result.h"
#include "bridge/CommandSet.h"

namespace trelmark {

// autostart, shell, updater, process, notification — in this order.
Result<std::vector<std::shared_ptr<bridge::CommandSet>>> application_sets();

// path, event, window, webview, app, resources, image, menu, tray, then the channel set.
std::vector<std::shared_ptr<bridge::CommandSet>> builtin_sets();

}  // namespace trelmark
