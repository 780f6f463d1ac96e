// Main threads: which threads the marks make main threads, and the debug-build check stopping a call made elsewhere.
#include "base/MainThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace trelmark {
namespace {

bool main_on_another_thread() {
  bool main = true;
  std::thread([&] { main = is_main_thread(); }).join();
  return main;
}

TEST(MainThread, AThreadIsMainWhileItHoldsAMark) {
  EXPECT_FALSE(is_main_thread());
  {
    MainThreadMark loop_made;
    EXPECT_TRUE(is_main_thread());
    EXPECT_FALSE(main_on_another_thread());
    {
      // A second loop made or run on the same thread; its end leaves the first mark standing.
      MainThreadMark loop_runs;
      EXPECT_TRUE(is_main_thread());
    }
    EXPECT_TRUE(is_main_thread());
  }
  EXPECT_FALSE(is_main_thread());
}

TEST(MainThread, AMarkLetGoOnAnotherThreadUnmarksTheThreadThatMadeIt) {
  auto mark = std::make_unique<MainThreadMark>();
  std::thread([&] {
    EXPECT_FALSE(is_main_thread());
    mark.reset();
  }).join();
  EXPECT_FALSE(is_main_thread());
}

[[maybe_unused]] void main_thread_only_call() { MAIN_THREAD_ONLY(); }

TEST(MainThreadDeathTest, TheCheckStopsACallFromAnotherThreadInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds compile the check out";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MainThreadMark mark;
  main_thread_only_call();  // the marked thread passes
  EXPECT_DEATH(std::thread(main_thread_only_call).join(),
               "main_thread_only_call must run on the main thread \\(.*MainThreadTest.cpp:[0-9]+\\)");
#endif
}

}  // namespace
}  // namespace trelmark
