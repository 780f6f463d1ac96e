// The shared task pool: a fixed set of worker threads, made on first use, for background work.
#pragma once

#include <functional>

namespace trelmark {

// Runs `task` on a pool thread; tasks may block (an installation does). Thread-safe.
void spawn_task(std::move_only_function<void()> task);

}  // namespace trelmark
