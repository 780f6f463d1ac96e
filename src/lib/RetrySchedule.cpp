// How long a page waits before it is loaded again: the main window's site after failed loads, and any page
// after its process ended.
#include "lib/RetrySchedule.h"

#include <algorithm>

namespace trelmark {
namespace {

constexpr std::chrono::seconds kFirst{2};
constexpr std::chrono::seconds kLongest{60};

}  // namespace

std::chrono::seconds retry_delay(unsigned failures) {
  std::chrono::seconds delay = kFirst;
  for (unsigned n = 1; n < failures && delay < kLongest; ++n) delay *= 2;
  return std::min(delay, kLongest);
}

std::chrono::milliseconds PageLossSchedule::next_wait(Clock::time_point now) {
  in_a_row_ = in_a_row_ > 0 && now - reloaded_ < kSettled ? in_a_row_ + 1 : 1;
  const std::chrono::milliseconds wait = in_a_row_ == 1 ? std::chrono::milliseconds{0} : retry_delay(in_a_row_ - 1);
  reloaded_ = now + wait;
  return wait;
}

}  // namespace trelmark
