// The "tray" command set: status-bar icons made by the page, the shell's own found by its identifier, and the
// pointer events of the page's icons sent to their channels.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge::sets {

// Icons live in the application's table whoever made them; the commands run on the main thread.
class TraySet final : public CommandSet {
 public:
  std::string_view name() const override { return "tray"; }
  bool dispatch(Invocation& call) override;
  void on_event(const ApplicationHandle& app, const LoopEvent& event) override;
};

}  // namespace trelmark::bridge::sets
