// "path": the user's folders by code, and path text taken apart and put together.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

class PathSet final : public CommandSet {
 public:
  std::string_view name() const override { return "path"; }
  bool dispatch(Invocation& call) override;
  std::optional<std::string_view> page_script() const override;
};

}  // namespace trelmark::bridge
