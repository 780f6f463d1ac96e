// The startup update task: check, download, verify, install and restart, silently, once per start.
#pragma once

#include <chrono>
#include <functional>

#include "bridge/ApplicationHandle.h"

namespace trelmark {

// How long after start the task begins its work. Its TLS set-up and request would otherwise compete with the
// first page load for the processor and the site, and the user waits for the page, not for the check.
inline constexpr std::chrono::milliseconds kStartupUpdateDelay{3000};

// Hands `work` to the shared task pool once `delay` has passed on the event loop; returns at once, and nobody
// waits for the work. Nothing runs when the loop ends first.
void start_update_work_after(const ApplicationHandle& app, std::chrono::milliseconds delay,
                             std::function<void(const ApplicationHandle&)> work);

// The update task, after kStartupUpdateDelay.
void start_update_task(const ApplicationHandle& app);

}  // namespace trelmark
