// The macOS path monitor's statuses as network availability.
#include "platform/NetworkMonitor.h"

namespace trelmark::platform {

bool path_usable(PathStatus status) { return status == PathStatus::Satisfied; }

}  // namespace trelmark::platform
