// "app": what the page may know about the application, and the application-wide operations that only a granted
// caller reaches.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

// The version of the web-view application layer built into this program.
std::string_view framework_version();

class AppSet final : public CommandSet {
 public:
  std::string_view name() const override { return "app"; }
  bool dispatch(Invocation& call) override;
};

}  // namespace trelmark::bridge
