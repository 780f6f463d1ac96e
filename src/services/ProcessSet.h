// The "process" command set: the page asks the application to end or to start again.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::services {

// exit {code} and restart, both through the run loop (the ordinary exit steps run); answered before it ends.
class ProcessSet final : public bridge::CommandSet {
 public:
  std::string_view name() const override { return "process"; }
  bool dispatch(bridge::Invocation& call) override;
};

}  // namespace trelmark::services
