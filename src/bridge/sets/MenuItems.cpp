// Menus and menu items made for the page: their kinds, the tree they form, and its native description.
#include "bridge/sets/MenuItems.h"

#include <array>
#include <atomic>
#include <utility>

namespace trelmark::bridge::sets {
namespace {

using platform::StandardItem;

// Turns menu trees into the platform's native description and back, and translates the names by
// which the page speaks of kinds and standard items. describe_menu and describe_item walk MenuNode
// objects downwards into plain values, so a later change to a node shows natively only once the
// tree is described again. menu_from_description goes the other way and has to infer the kinds.
// The one piece of mutable state here is the process-wide id counter.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKinds{{{MenuKind::Menu, "Menu"},
                                                                       {MenuKind::MenuItem, "MenuItem"},
                                                                       {MenuKind::Predefined, "Predefined"},
                                                                       {MenuKind::Submenu, "Submenu"},
                                                                       {MenuKind::Check, "Check"},
                                                                       {MenuKind::Icon, "Icon"}}};

struct Predefined {
  std::string_view name;
  StandardItem item;
  std::string_view label;  // "{}" stands for the product name
};

// Lookups scan from the top and take the first match. Keep the declared size equal to the number
// of rows: a smaller number fails to compile, a larger one adds blank rows that match an empty
// name.
constexpr std::array<Predefined, 18> kPredefined{{
    {"Separator", StandardItem::Separator, ""},
    {"Copy", StandardItem::Copy, "Copy"},
    {"Cut", StandardItem::Cut, "Cut"},
    {"Paste", StandardItem::Paste, "Paste"},
    {"SelectAll", StandardItem::SelectAll, "Select All"},
    {"Undo", StandardItem::Undo, "Undo"},
    {"Redo", StandardItem::Redo, "Redo"},
    {"Minimize", StandardItem::Minimize, "Minimize"},
    {"Maximize", StandardItem::Maximize, "Maximize"},
    {"Fullscreen", StandardItem::Fullscreen, "Toggle Full Screen"},
    {"Hide", StandardItem::Hide, "Hide {}"},
    {"HideOthers", StandardItem::HideOthers, "Hide Others"},
    {"ShowAll", StandardItem::ShowAll, "Show All"},
    {"CloseWindow", StandardItem::CloseWindow, "Close Window"},
    {"Quit", StandardItem::Quit, "Quit {}"},
    {"About", StandardItem::About, "About {}"},
    {"Services", StandardItem::Services, "Services"},
    {"BringAllToFront", StandardItem::BringAllToFront, "Bring All to Front"},
}};

// Generated ids differ from one another, but a page may pick "3" for its own item, so ids are not
// unique across all nodes.
std::atomic<std::uint64_t> menu_id_counter{0};

}  // namespace

std::string_view kind_name(MenuKind kind) {
  for (auto [k, name] : kKinds) {
    if (k == kind) return name;
  }
  // Reached when a kind has no row in kKinds, so a new enum value needs a row there for both
  // directions to work.
  return "MenuItem";
}

std::optional<MenuKind> parse_kind(std::string_view name) {
  for (auto [kind, text] : kKinds) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::string next_menu_id() { return std::to_string(++menu_id_counter); }

std::optional<StandardItem> predefined_item(std::string_view name) {
  for (const auto& entry : kPredefined) {
    if (entry.name == name) return entry.item;
  }
  return std::nullopt;
}

std::string predefined_label(StandardItem item, const std::string& product_name) {
  for (const auto& entry : kPredefined) {
    if (entry.item != item) continue;
    std::string label(entry.label);
    // With product "Foo", "Hide {}" becomes "Hide Foo"; labels without the marker pass through
    // unchanged.
    if (auto at = label.find("{}"); at != std::string::npos) label.replace(at, 2, product_name);
    return label;
  }
  return "";
}

// Compares addresses, not ids, since two nodes may share an id. The recursion ends only because
// the tree has no cycles, which check_child in the menu set enforces.
bool contains(const MenuNode& root, const MenuNode* node) {
  if (&root == node) return true;
  for (const auto& child : root.children) {
    if (contains(*child, node)) return true;
  }
  return false;
}

std::shared_ptr<MenuNode> find_by_id(const MenuNode& root, std::string_view id) {
  for (const auto& child : root.children) {
    // A child is tested before its own descendants, and the root's id is not tested at all.
    if (child->id == id) return child;
    if (auto found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

platform::MenuItem describe_item(const MenuNode& node) {
  platform::MenuItem item;
  item.id = node.id;
  item.text = node.text;
  item.enabled = node.enabled;
  item.standard = node.predefined;
  item.about = node.about;
  // An unchecked Check still carries false here, and it is the presence of the value that makes
  // node_from_item read it back as a Check.
  if (node.kind == MenuKind::Check) item.checked = node.checked;
  // A Predefined node can hold an accelerator copied from a native description; it is not passed
  // on.
  if (node.kind != MenuKind::Predefined) item.accelerator = node.accelerator;
  item.icon = node.icon;
  item.icon_name = node.icon_name;
  if (node.is_container()) {
    // Set even without children, so an empty Submenu reads back as a Submenu.
    item.submenu = true;
    for (const auto& child : node.children) item.children.push_back(describe_item(*child));
  }
  return item;
}

platform::Menu describe_menu(const MenuNode& root) {
  platform::Menu menu;
  menu.id = root.id;
  for (const auto& child : root.children) menu.items.push_back(describe_item(*child));
  return menu;
}

namespace {

std::shared_ptr<MenuNode> node_from_item(const platform::MenuItem& item) {
  auto node = std::make_shared<MenuNode>();
  node->id = item.id.empty() ? next_menu_id() : item.id;
  node->text = item.text;
  node->enabled = item.enabled;
  node->predefined = item.standard;
  node->about = item.about;
  node->accelerator = item.accelerator;
  node->icon = item.icon;
  node->icon_name = item.icon_name;
  // The order decides mixed cases: children win over a standard item, that over a check state,
  // that over an icon. An item with both a check state and an icon becomes a Check.
  if (item.submenu || !item.children.empty()) {
    node->kind = MenuKind::Submenu;
    for (const auto& child : item.children) node->children.push_back(node_from_item(child));
  } else if (item.standard != StandardItem::None) {
    node->kind = MenuKind::Predefined;
  } else if (item.checked) {
    node->kind = MenuKind::Check;
    node->checked = *item.checked;
  } else {
    node->kind = item.icon || !item.icon_name.empty() ? MenuKind::Icon : MenuKind::MenuItem;
  }
  return node;
}

}  // namespace

std::shared_ptr<MenuNode> menu_from_description(const platform::Menu& menu, std::string id) {
  auto root = std::make_shared<MenuNode>();
  root->kind = MenuKind::Menu;
  // The caller's id replaces the one in the description.
  root->id = std::move(id);
  for (const auto& item : menu.items) root->children.push_back(node_from_item(item));
  return root;
}

}  // namespace trelmark::bridge::sets
