// A program built on the application core that restarts itself once, for the restart tests.
//
// Environment: RESTART_MODE is "main" (restart now on the main thread), "worker" (restart now from a pool thread)
// or "request" (request a restart); RECORD_FILE receives "driver" and the arguments when this program runs again
// after a restart (the MARKER_FILE then exists).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ProcessInfo.h"
#include "lib/Run.h"
#include "platform/headless/HeadlessPlatform.h"

int main(int argc, char** argv) {
  trelmark::record_startup_arguments(argc, argv);
  const char* marker = std::getenv("MARKER_FILE");
  if (marker && std::filesystem::exists(marker)) {
    std::ofstream record(std::getenv("RECORD_FILE"));
    record << "driver";
    for (int i = 1; i < argc; ++i) record << "\n" << argv[i];
    return 0;
  }
  if (marker) std::ofstream(marker) << "started";
  std::string mode = std::getenv("RESTART_MODE") ? std::getenv("RESTART_MODE") : "main";

  auto options = trelmark::default_start_options();
  options.make_platform = trelmark::platform::headless::make_platform;
  options.start_update_task = [mode](const trelmark::ApplicationHandle& app) {
    if (mode == "worker") {
      app.spawn([app] { app.restart_now(); });
    } else if (mode == "request") {
      app.request_restart();
    } else {
      app.post([app] { app.restart_now(); });
    }
  };
  // The restart ends the process with status 0 before the loop could return; 3 means it never happened.
  trelmark::run_application(options);
  return 3;
}
