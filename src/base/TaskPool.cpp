// The shared task pool: a fixed set of worker threads, made on first use, for background work.
#include "base/TaskPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "base/DiagnosticLog.h"

namespace trelmark {
namespace {

class TaskPool {
 public:
  TaskPool() {
    // Blocking work (downloads, installation, waits on the main thread) runs here, so keep a few
    // threads even on small machines.
    unsigned count = std::max(4u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      std::thread([this] { work(); }).detach();
    }
  }

  void push(std::move_only_function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::move_only_function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      run_guarded(task);
    }
  }

  // Failures are values; an exception that still gets this far is a fault of the task, not of the process, so
  // it is recorded and dropped and the worker goes on.
  static void run_guarded(std::move_only_function<void()>& task) noexcept {
    try {
      task();
    } catch (const std::exception& error) {
      report(error.what());
    } catch (...) {
      report("(not a standard exception)");
    }
  }

  static void report(const char* what) noexcept {
    try {
      diag::error(std::string("a background task ended with an exception: ") + what);
    } catch (...) {
      diag::error("a background task ended with an exception");
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::move_only_function<void()>> tasks_;
};

TaskPool& pool() {
  // Never destroyed: detached workers may still run while the process ends.
  static auto* instance = new TaskPool;
  return *instance;
}

}  // namespace

void spawn_task(std::move_only_function<void()> task) { pool().push(std::move(task)); }

}  // namespace trelmark
