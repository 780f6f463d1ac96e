// The default application menu: the platform's standard items under the product's name and the usual menus.
#include "bridge/sets/DefaultMenu.h"

namespace trelmark {

// Builds the application menu as a plain value and returns it, with no state kept between calls.
// The first submenu takes its title from package.name, and the File, Edit, View, Window and Help
// titles are fixed English text. Submenus and items stay in the order written here, with
// separators as ordinary entries.
platform::Menu default_menu(const config::PackageIdentity& package) {
  using platform::StandardItem;
  auto item = platform::standard_item;
  platform::Menu menu;
  menu.id = "app-menu";
  // CloseWindow is listed under both File and Window, and Help is created with no items.
  menu.items = {
      platform::submenu(package.name, {item(StandardItem::About), item(StandardItem::Separator),
                                       item(StandardItem::Services), item(StandardItem::Separator),
                                       item(StandardItem::Hide), item(StandardItem::HideOthers),
                                       item(StandardItem::Separator), item(StandardItem::Quit)}),
      platform::submenu("File", {item(StandardItem::CloseWindow)}),
      platform::submenu("Edit", {item(StandardItem::Undo), item(StandardItem::Redo), item(StandardItem::Separator),
                                 item(StandardItem::Cut), item(StandardItem::Copy), item(StandardItem::Paste),
                                 item(StandardItem::SelectAll)}),
      platform::submenu("View", {item(StandardItem::Fullscreen)}),
      platform::submenu("Window", {item(StandardItem::Minimize), item(StandardItem::Maximize),
                                   item(StandardItem::Separator), item(StandardItem::CloseWindow)}),
      platform::submenu("Help", {}),
  };
  return menu;
}

}  // namespace trelmark
