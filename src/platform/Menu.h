// A native menu described as a value; the front-end builds the real menu from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/Image.h"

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

// What a standard About item shows in its panel instead of the application's own name and version.
struct AboutInfo {
  std::string name, version, short_version, comments, copyright, license, website, website_label, credits;
  std::vector<std::string> authors;
  std::optional<Image> icon;
};

// A keyboard shortcut: modifiers and one key, the key named as X keysyms name it ("q", "F5", "Page_Up").
struct Accelerator {
  bool primary = false;  // Command on macOS, Control elsewhere
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
};

struct MenuItem {
  std::string id;    // reported when the item is activated
  std::string text;  // label; for standard items empty means the platform's label
  bool enabled = true;
  StandardItem standard = StandardItem::None;
  std::vector<MenuItem> children;  // non-empty or `submenu` set: this item opens a submenu
  bool submenu = false;
  std::optional<bool> checked;              // set: a check item in this state
  std::optional<Accelerator> accelerator;
  std::optional<Image> icon;                // pixels shown beside the label
  std::string icon_name;                    // or a named system icon (see native_icon_names())
  std::optional<AboutInfo> about;           // StandardItem::About with the page's panel fields
};

struct Menu {
  std::string id;
  std::vector<MenuItem> items;
};

// Standard items and separators are made with these.
MenuItem standard_item(StandardItem which);
MenuItem submenu(std::string text, std::vector<MenuItem> children);

// "CmdOrCtrl+Shift+Q" and the like: modifiers and one key joined by "+", case-insensitive.
Result<Accelerator> parse_accelerator(std::string_view text);

// The named system icons a menu item may show, by their platform-neutral names ("Add", "Folder", "Home", ...).
const std::vector<std::string_view>& native_icon_names();

// Where a menu pops up: a point in the window, in logical or physical pixels.
struct MenuPosition {
  double x = 0, y = 0;
  bool physical = false;
};
}  // namespace trelmark::platform
