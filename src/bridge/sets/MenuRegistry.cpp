// Where the page's menus are shown, and its menu items by id: what the menu and tray commands share.
#include "bridge/sets/MenuRegistry.h"

#include "bridge/StatusItemResource.h"
#include "platform/Platform.h"

namespace trelmark::bridge::sets {

void MenuRegistry::track(const std::shared_ptr<MenuNode>& node) {
  std::erase_if(by_id_, [](const auto& entry) { return entry.second.expired(); });
  by_id_.emplace(node->id, node);
}

std::vector<std::shared_ptr<MenuNode>> MenuRegistry::with_id(std::string_view id) {
  std::vector<std::shared_ptr<MenuNode>> nodes;
  auto [first, last] = by_id_.equal_range(id);
  for (auto it = first; it != last; ++it) {
    if (auto node = it->second.lock()) nodes.push_back(std::move(node));
  }
  return nodes;
}

void MenuRegistry::refresh(const ApplicationHandle& app, const MenuNode& changed) {
  // Errors here have nobody to go to: the change itself succeeded, and the next one shows the menu again.
  if (app_menu && contains(*app_menu, &changed)) (void)app.platform().set_application_menu(describe_menu(*app_menu));
  for (const auto& [label, menu] : window_menus) {
    platform::Window* window = app.window(label);
    if (window && contains(*menu, &changed)) (void)app.platform().set_window_menu(*window, describe_menu(*menu));
  }
  for (const auto& [icon_id, menu] : tray_menus_) {
    if (!contains(*menu, &changed)) continue;
    auto rid = app.status_item_rid(icon_id);
    if (!rid) continue;
    if (auto item = status_item(app, *rid)) (void)(*item)->set_menu(describe_menu(*menu));
  }
}

Result<void> MenuRegistry::show_on_tray(const ApplicationHandle& app, const std::string& icon_id,
                                        std::shared_ptr<MenuNode> menu) {
  auto rid = app.status_item_rid(icon_id);
  if (!rid) return fail("tray icon error: the icon " + icon_id + " is gone");
  auto item = status_item(app, *rid);
  if (!item) return std::unexpected(item.error());
  auto shown = (*item)->set_menu(menu ? std::optional(describe_menu(*menu)) : std::nullopt);
  if (!shown) return fail("tray icon error: " + shown.error().text);
  if (menu) {
    tray_menus_[icon_id] = std::move(menu);
  } else {
    tray_menus_.erase(icon_id);
  }
  return {};
}

MenuRegistry& menu_registry(const ApplicationHandle& app) {
  // Made by the menu set when it is initialised, on the main thread; this only covers a set used before that.
  auto registry = app.state<MenuRegistry>();
  if (!registry) {
    registry = std::make_shared<MenuRegistry>();
    app.manage(registry);
  }
  return *registry;
}

Result<platform::StatusItem*> status_item(const ApplicationHandle& app, ResourceId rid) {
  auto resource = app.resources().get<StatusItemResource>(rid);
  if (!resource) return std::unexpected(resource.error());
  return &(*resource)->item();
}

}  // namespace trelmark::bridge::sets
