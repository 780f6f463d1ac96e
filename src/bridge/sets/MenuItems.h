// Menus and menu items made for the page: their kinds, the tree they form, and its native description.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/PageChannel.h"
#include "bridge/ResourceTable.h"
#include "platform/Menu.h"

namespace trelmark::bridge::sets {

enum class MenuKind { Menu, MenuItem, Predefined, Submenu, Check, Icon };

// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon".
std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> parse_kind(std::string_view name);

// One menu or item. Menus are changed and shown on the main thread only, so nodes carry no lock.
struct MenuNode {
  MenuKind kind = MenuKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::optional<platform::Image> icon;
  std::string icon_name;
  platform::StandardItem predefined = platform::StandardItem::None;
  std::optional<platform::AboutInfo> about;
  std::vector<std::shared_ptr<MenuNode>> children;  // Menu and Submenu
  std::optional<PageChannel> handler;              // told the id when the item is chosen

  bool is_container() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
};

// A menu object in a resource table; one node may sit under several rids (each read-back makes one).
class MenuResource final : public Resource {
 public:
  explicit MenuResource(std::shared_ptr<MenuNode> node) : node_(std::move(node)) {}
  std::string_view type_name() const override { return kind_name(node_->kind); }
  const std::shared_ptr<MenuNode>& node() const { return node_; }

 private:
  std::shared_ptr<MenuNode> node_;
};

// The decimal text of the next number of the process's one menu-id counter (the first is "1").
std::string next_menu_id();

// The standard item named `name` ("Copy", "SelectAll", "CloseWindow", ...).
std::optional<platform::StandardItem> predefined_item(std::string_view name);
// The label a standard item shows when the page gave it none.
std::string predefined_label(platform::StandardItem item, const std::string& product_name);

// Whether `node` is `root` or sits anywhere below it.
bool contains(const MenuNode& root, const MenuNode* node);
// The first node below `root`, depth first, whose id is `id`.
std::shared_ptr<MenuNode> find_by_id(const MenuNode& root, std::string_view id);

// The native description of a menu and of one item.
platform::Menu describe_menu(const MenuNode& root);
platform::MenuItem describe_item(const MenuNode& node);
// A menu tree from a native description (the default application menu); unnamed entries get counter ids.
std::shared_ptr<MenuNode> menu_from_description(const platform::Menu& menu, std::string id);

}  // namespace trelmark::bridge::sets
