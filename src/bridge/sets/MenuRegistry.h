// Where the page's menus are shown, and its menu items by id: what the menu and tray commands share.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/sets/MenuItems.h"
#include "bridge/ApplicationHandle.h"

namespace trelmark::bridge::sets {

// Main thread only, like the menus themselves.
class MenuRegistry {
 public:
  // Remembers a node made by the page, so that its activations find it by id.
  void track(const std::shared_ptr<MenuNode>& node);
  // The page-made nodes still alive whose id is `id`.
  std::vector<std::shared_ptr<MenuNode>> with_id(std::string_view id);

  // Shows again, natively, every place whose menu holds `changed`.
  void refresh(const ApplicationHandle& app, const MenuNode& changed);
  // Shows `menu` (or none) on the status-bar icon `icon_id` and remembers it there.
  Result<void> show_on_tray(const ApplicationHandle& app, const std::string& icon_id, std::shared_ptr<MenuNode> menu);
  void forget_tray(const std::string& icon_id) { tray_menus_.erase(icon_id); }

  std::shared_ptr<MenuNode> app_menu;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus;
  std::shared_ptr<MenuNode> windows_submenu;  // the platform's Window menu, where it has one
  std::shared_ptr<MenuNode> help_submenu;

 private:
  std::multimap<std::string, std::weak_ptr<MenuNode>, std::less<>> by_id_;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> tray_menus_;  // by icon identifier
};

// The application's registry, made on first use.
MenuRegistry& menu_registry(const ApplicationHandle& app);

// The status-bar icon under `rid` in the application's table.
Result<platform::StatusItem*> status_item(const ApplicationHandle& app, ResourceId rid);

}  // namespace trelmark::bridge::sets
