// "webview": the page's web views, their place and size in their windows, and the operations that only a granted
// caller reaches.
#pragma once

#include "bridge/CommandSet.h"

namespace trelmark::bridge {

class WebviewSet final : public CommandSet {
 public:
  std::string_view name() const override { return "webview"; }
  bool dispatch(Invocation& call) override;
  std::optional<std::string_view> page_script() const override;
};

}  // namespace trelmark::bridge
