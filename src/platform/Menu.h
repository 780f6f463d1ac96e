// A native menu described as a value; the front-end builds the real menu from it.
#pragma once

#include <string>
#include <vector>

namespace trelmark::platform {

// The platform's standard items: their labels, shortcuts and actions are the platform's own.
enum class StandardItem {
  None,
  Separator,
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  CloseWindow,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  BringAllToFront,
};

struct MenuItem {
  std::string id;    // reported when the item is activated
  std::string text;  // label; for standard items empty means the platform's label
  bool enabled = true;
  StandardItem standard = StandardItem::None;
  std::vector<MenuItem> children;  // non-empty or `submenu` set: this item opens a submenu
  bool submenu = false;
};

struct Menu {
  std::string id;
  std::vector<MenuItem> items;
};

// Standard items and separators are made with these.
MenuItem standard_item(StandardItem which);
MenuItem submenu(std::string text, std::vector<MenuItem> children);

}  // namespace trelmark::platform
