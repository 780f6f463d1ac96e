// "window": the page's queries of its window and the monitors, and the window operations that only a granted
// caller reaches.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

class WindowSet final : public CommandSet {
 public:
  std::string_view name() const override { return "window"; }
  bool dispatch(Invocation& call) override;
  std::optional<std::string_view> page_script() const override;
};

}  // namespace trelmark::bridge
