// Starting a program fully detached: its own session, null standard streams, no inherited descriptors, no shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace trelmark::services {

// The path that `program` runs from: itself when it names a path (holds a "/"), else the first executable file
// of that name in PATH.
std::optional<std::string> resolve_program(const std::string& program);

// Starts command[0] with the arguments command[1..] and does not wait for it. Double fork: the grandchild (the
// program) starts a new session, has /dev/null as its standard input, output and error, the default signal
// handling and mask, and none of this process's other descriptors; the intermediate child is reaped at once, so
// no zombie is left. Fails with the operating system's error text when the program cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& command);

}  // namespace trelmark::services
