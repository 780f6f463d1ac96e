// Runs the application's start sequence on the headless front-end and records what happened.
#include "support/ShellHarness.h"

#include <algorithm>

namespace trelmark::testing {

// Runs the application on a headless platform that is given the test's steps, while the platform
// and the replaced update task share one journal. The platform is built from steps and configure()
// inside the factory, so a test sets these up before calling run(). Afterwards position() lets it
// compare the order of journal lines.
std::string kind_name(const LoopEvent& event) {
  return std::visit(
      [](const auto& kind) -> std::string {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, loop::Ready>) return "Ready";
        if constexpr (std::is_same_v<T, loop::ExitRequested>) return "ExitRequested";
        if constexpr (std::is_same_v<T, loop::Exit>) return "Exit";
        if constexpr (std::is_same_v<T, loop::Reopen>) return "Reopen";
        if constexpr (std::is_same_v<T, loop::WindowEvent>) return "Window " + kind.label;
        if constexpr (std::is_same_v<T, loop::MenuEvent>) return "Menu " + kind.id;
        if constexpr (std::is_same_v<T, loop::StatusItemEvent>) return "StatusItem";
        if constexpr (std::is_same_v<T, loop::PageGone>) return "PageGone " + kind.webview;
      },
      event.kind);
}

ShellTest::ShellTest() : options(default_start_options()) {
  options.start_update_task = [journal = journal](const ApplicationHandle&) { journal->record("update task started"); };
}

int ShellTest::run() {
  options.make_platform = [this] {
    auto platform = std::make_unique<HeadlessPlatform>(journal);
    platform->idle_timeout_seconds = 5;
    configure(*platform);
    for (auto& step : steps) {
      // The step keeps a plain pointer because the platform's ownership is returned to the caller
      // below; the object itself does not move, so the pointer stays valid while the platform
      // lives.
      HeadlessPlatform* raw = platform.get();
      platform->then([raw, step](platform::EventSink& sink) { step(*raw, sink); });
    }
    return platform;
  };
  if (!capture_stderr) return run_application(options);
  ::testing::internal::CaptureStderr();
  int status = run_application(options);
  captured_stderr = ::testing::internal::GetCapturedStderr();
  return status;
}

long ShellTest::position(const std::string& line) const {
  auto all = lines();
  auto it = std::find(all.begin(), all.end(), line);
  // The first match counts when a line repeats. A missing line gives -1, which is lower than any
  // real position, so an order comparison alone does not prove that the line was recorded.
  return it == all.end() ? -1 : it - all.begin();
}

}  // namespace trelmark::testing
