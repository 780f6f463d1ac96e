// How long the main window waits before it tries the site again after failed loads.
#pragma once

#include <chrono>

namespace trelmark {

// The wait after the `failures`-th failed load in a row (counting from 1): 2 s, doubling each time, never more
// than a minute.
std::chrono::seconds retry_delay(unsigned failures);

}  // namespace trelmark
