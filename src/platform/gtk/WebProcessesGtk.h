// The web content processes below this process, found and ended before this process ends or hands over.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace trelmark::platform::gtk {

// Every live process below this one (at any depth, sandbox helpers between) that is a web content process.
std::vector<pid_t> web_content_processes();

// Kills `pids` and waits up to `limit` until each is gone; false when one outlives the wait.
bool kill_and_wait(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

}  // namespace trelmark::platform::gtk
