// A small program for the diagnostic-log tests: a background task that throws, then one that finishes, then a
// record of each level, with a record text holding a line break. Ends with status 0 when it got that far.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "base/DiagnosticLog.h"
#include "base/TaskPool.h"

int main() {
  using namespace trelmark;
  std::atomic<bool> done = false;
  spawn_task([] { throw std::runtime_error("the task failed"); });
  spawn_task([] { throw 42; });
  spawn_task([&done] { done = true; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The throwing tasks were taken first (the queue is in order); their records follow the throw at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  diag::debug("a debug record");
  diag::error("an error record\nwith a second line");
  return 0;
}
