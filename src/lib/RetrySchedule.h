// How long a page waits before it is loaded again: the main window's site after failed loads, and any page
// after its process ended.
#pragma once

#include <chrono>

namespace trelmark {

// The wait after the `failures`-th failed load in a row (counting from 1): 2 s, doubling each time, never more
// than a minute.
std::chrono::seconds retry_delay(unsigned failures);

// When a web view loads its page again after the page's process ended (a crash, a memory limit): at once, unless
// the page had lived less than a minute since it was last loaded again; then after the waits of failed loads, so
// that a page that ends its process on every load does not reload in a tight loop.
class PageLossSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSettled{60};

  // The wait before the page is loaded again, for a loss at `now`.
  std::chrono::milliseconds next_wait(Clock::time_point now);

 private:
  unsigned in_a_row_ = 0;
  Clock::time_point reloaded_{};
};

}  // namespace trelmark
