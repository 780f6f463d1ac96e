// A status-bar icon with tooltip and menu.
#pragma once

#include <optional>
#include <string>

#include "base/Result.h"
#include "platform/Image.h"
#include "platform/Menu.h"

namespace trelmark::platform {

struct StatusItemOptions {
  std::string id;  // the icon's identifier, reported with its events
  Image icon;
  std::string tooltip;
  std::string title;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  bool icon_as_template = false;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual const std::string& id() const = 0;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
  virtual Result<void> set_menu(const std::optional<Menu>& menu) = 0;
  virtual Result<void> set_visible(bool visible) = 0;
};

}  // namespace trelmark::platform
