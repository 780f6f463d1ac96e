// Starting a program fully detached: its own session, null standard streams, no inherited descriptors, no shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace trelmark::services {

// How a program ended: its exit code, or the signal that ended it.
struct ProgramEnd {
  std::optional<int> code;
  std::optional<int> signal;
};

// The end that a wait status tells of.
ProgramEnd program_end(int wait_status);

// The path that `program` runs from: itself when it names a path (holds a "/"), else the first executable file
// of that name in PATH.
std::optional<std::string> resolve_program(const std::string& program);

using EndHandler = std::function<void(const ProgramEnd&)>;

// Starts command[0] with the arguments command[1..] and returns once it runs, without waiting for its end. The
// program starts a new session, has /dev/null as its standard input, output and error, the default signal handling
// and mask, and none of this process's other descriptors. A thread of its own waits for the program's end, reaps
// it (no zombie is left) and hands the end to `on_end` there, if one is given; the program goes on if this process
// ends first. Fails with the operating system's error text when the program cannot be started.
Result<void> spawn_detached(const std::vector<std::string>& command, EndHandler on_end = {});

}  // namespace trelmark::services
