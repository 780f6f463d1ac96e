// The "shell" command set: links handed to the user's default application, and programs run for the page.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bridge/CommandSet.h"
#include "services/OpenScope.h"

namespace trelmark::services {

class ChildProcesses;

// open {path, with?}; execute, spawn, stdin_write and kill (see ChildProcesses.h). Its page script sends clicks
// on links meant for a new window to open.
class ShellSet final : public bridge::CommandSet {
 public:
  ShellSet();
  ~ShellSet() override;
  std::string_view name() const override { return "shell"; }
  // Reads the "open" setting of the set's entry; a pattern that does not compile stops start-up.
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json& config) override;
  bool dispatch(bridge::Invocation& call) override;
  std::optional<std::string_view> page_script() const override;

 private:
  // Fixed at initialisation, then read by every call.
  std::shared_ptr<const std::optional<OpenPattern>> pattern_;
  std::shared_ptr<ChildProcesses> children_;
};

}  // namespace trelmark::services
