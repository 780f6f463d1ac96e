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
  Image icon;      // empty (0 x 0): no image
  std::string tooltip;
  std::string title;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  bool icon_as_template = false;
  std::string temp_dir_path;  // where the front-end may write icon files, if it needs any
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  virtual const std::string& id() const = 0;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
  virtual Result<void> set_menu(const std::optional<Menu>& menu) = 0;
  virtual Result<void> set_visible(bool visible) = 0;
  // An empty image (0 x 0) removes the image.
  virtual Result<void> set_icon(const Image& icon) = 0;
  // Text beside the icon; empty for none.
  virtual Result<void> set_title(const std::string& title) = 0;
  virtual Result<void> set_icon_as_template(bool as_template) = 0;
  virtual Result<void> set_menu_on_left_click(bool on_left) = 0;
  virtual Result<void> set_temp_dir_path(const std::string& path) = 0;
};

}  // namespace trelmark::platform
