// Which threads are main threads, and the debug-build check that a main-thread-only call is made on one.
#include "base/MainThread.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace trelmark {
namespace {

// One entry per live mark; a thread may hold several (a loop made and run on it, or loops one after another).
struct Marks {
  std::mutex mutex;
  std::vector<std::thread::id> threads;
};

Marks& marks() {
  // Never destroyed: marks may still be checked while the process ends.
  static auto* instance = new Marks;
  return *instance;
}

}  // namespace

MainThreadMark::MainThreadMark() : thread_(std::this_thread::get_id()) {
  std::lock_guard lock(marks().mutex);
  marks().threads.push_back(thread_);
}

MainThreadMark::~MainThreadMark() {
  std::lock_guard lock(marks().mutex);
  auto& threads = marks().threads;
  threads.erase(std::ranges::find(threads, thread_));
}

bool is_main_thread() {
  std::lock_guard lock(marks().mutex);
  return std::ranges::find(marks().threads, std::this_thread::get_id()) != marks().threads.end();
}

void main_thread_violation(const char* function, const char* file, int line) noexcept {
  std::fprintf(stderr, "trelmark: %s must run on the main thread (%s:%d)\n", function, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace trelmark
