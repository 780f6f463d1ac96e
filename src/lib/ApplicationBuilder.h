// What is collected before the application is built: command sets, handlers, the setup step.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "bridge/ApplicationHandle.h"
#include "bridge/CommandSet.h"
#include "bridge/LoopEvent.h"

namespace trelmark {

using WindowEventHandler = std::function<void(const ApplicationHandle&, const loop::WindowEvent&)>;
using RunEventHandler = std::function<void(const ApplicationHandle&, const LoopEvent&)>;
// Returns the error's message on failure.
using SetupStep = std::function<Result<void>(const ApplicationHandle&)>;

class ApplicationBuilder {
 public:
  // Makes the run's invoke key; fails when the random source does.
  static Result<ApplicationBuilder> create();

  // Registers a set; a set of the same name already present is removed and the new one goes to the end.
  // Returns whether one was replaced.
  bool register_set(std::shared_ptr<bridge::CommandSet> set);
  void add_window_event_handler(WindowEventHandler handler) { window_handlers_.push_back(std::move(handler)); }
  void set_setup(SetupStep step) { setup_ = std::move(step); }

  const CommandSets& sets() const { return sets_; }
  std::vector<WindowEventHandler>& window_handlers() { return window_handlers_; }
  std::optional<SetupStep> take_setup() { return std::exchange(setup_, std::nullopt); }
  const std::string& invoke_key() const { return invoke_key_; }

 private:
  CommandSets sets_;
  std::vector<WindowEventHandler> window_handlers_;
  std::optional<SetupStep> setup_;
  std::string invoke_key_;
};

}  // namespace trelmark
