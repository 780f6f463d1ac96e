// Process start: assembling the application in its fixed order and running the event loop.
#pragma once

#include <functional>
#include <memory>

#include "base/Result.h"
#include "config/AppContext.h"
#include "config/BuildSettings.h"
#include "lib/Application.h"

namespace trelmark {

// The pieces the start sequence assembles; tests replace some of them.
struct StartOptions {
  std::function<Result<config::AppContext>()> build_context;
  std::function<std::unique_ptr<platform::Platform>()> make_platform;
  // The application's sets, in registration order; an error ends start-up ("valid plugin").
  std::function<Result<CommandSets>()> application_sets;
  std::function<CommandSets()> builtin_sets;
  WebViewPreparer prepare_webview;
  // Started by the setup step once the status-bar icon exists.
  std::function<void(const ApplicationHandle&)> start_update_task;
};

// The compiled-in context with what the shell adds to it: the access authority and the global API bundles.
Result<config::AppContext> assemble_context();

// The program's own pieces, but for the front-end (`make_platform` is left empty for the caller to choose).
StartOptions default_start_options();

// Runs the start sequence and the event loop; returns the process's exit status (101 after a fatal start-up
// failure, whose message is written to the standard error stream).
int run_application(StartOptions options);

// The process entry's work with the settings and the front-end it chose: never returns.
[[noreturn]] void run(const config::BuildSettings& settings,
                      std::function<std::unique_ptr<platform::Platform>()> make_platform);

}  // namespace trelmark
