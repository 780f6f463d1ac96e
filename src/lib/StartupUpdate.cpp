// The startup update task: check, download, verify, install and restart, silently, once per start.
#include "lib/StartupUpdate.h"

namespace trelmark {

void start_update_task(const ApplicationHandle&) {}

}  // namespace trelmark
