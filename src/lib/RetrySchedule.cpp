// How long the main window waits before it tries the site again after failed loads.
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

}  // namespace trelmark
