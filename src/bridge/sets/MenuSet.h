// The "menu" command set: menus and menu items made, changed and shown by the page, and their activations.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge::sets {

// Every command runs on the main thread, where menus live. An activation of a page-made item with a handler sends
// the item's id over that handler's channel; check items flip their state first.
class MenuSet final : public CommandSet {
 public:
  std::string_view name() const override { return "menu"; }
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json&) override;
  bool dispatch(Invocation& call) override;
  void on_event(const ApplicationHandle& app, const LoopEvent& event) override;
};

}  // namespace trelmark::bridge::sets
