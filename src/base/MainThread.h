// Which threads are main threads, and the debug-build check that a main-thread-only call is made on one.
#pragma once

#include <thread>

namespace trelmark {

// Marks the thread that makes it as a main thread for as long as it lives. The event loop holds one for the
// thread that makes it and one for the thread that runs it (the same thread outside tests). May be destroyed on
// any thread.
class MainThreadMark {
 public:
  MainThreadMark();
  ~MainThreadMark();
  MainThreadMark(const MainThreadMark&) = delete;
  MainThreadMark& operator=(const MainThreadMark&) = delete;

 private:
  std::thread::id thread_;
};

// Whether the calling thread holds a mark.
bool is_main_thread();

// Writes "<function> must run on the main thread (<file>:<line>)" to standard error and aborts.
[[noreturn]] void main_thread_violation(const char* function, const char* file, int line) noexcept;

}  // namespace trelmark

// At the entry of a call that only the main thread may make: in builds without NDEBUG (the asan preset), a call
// from another thread aborts with the function's name; in release builds it costs nothing.
#ifdef NDEBUG
#define MAIN_THREAD_ONLY() static_cast<void>(0)
#else
#define MAIN_THREAD_ONLY() \
  (::trelmark::is_main_thread() ? static_cast<void>(0) \
                                : ::trelmark::main_thread_violation(__func__, __FILE__, __LINE__))
#endif
