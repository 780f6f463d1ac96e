// The startup update task: check, download, verify, install and restart, silently, once per start.
#pragma once

#include "bridge/ApplicationHandle.h"

namespace trelmark {

// Hands the update task to the shared task pool and returns at once; nobody waits for it.
void start_update_task(const ApplicationHandle& app);

}  // namespace trelmark
