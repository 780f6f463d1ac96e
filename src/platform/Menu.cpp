// Helpers for describing native menus.
#include "platform/Menu.h"

namespace trelmark::platform {

// Builds menu descriptions as plain values and supplies the list of icon names. Both builders
// start from a default MenuItem and set only what makes it a standard item or a submenu, so its id
// stays empty and it stays enabled.
MenuItem standard_item(StandardItem which) {
  MenuItem item;
  item.standard = which;
  return item;
}

MenuItem submenu(std::string text, std::vector<MenuItem> children) {
  MenuItem item;
  item.text = std::move(text);
  item.children = std::move(children);
  // Set even when children is empty, so that the item still counts as a submenu.
  item.submenu = true;
  return item;
}

}  // namespace trelmark::platform

namespace trelmark::platform {

const std::vector<std::string_view>& native_icon_names() {
  // Built once, on the first call, and kept until the program ends; the views point at string
  // literals, so the returned reference and its names stay valid.
  static const std::vector<std::string_view> names{
      "Add", "Advanced", "Bluetooth", "Bookmarks", "Caution", "ColorPanel", "ColumnView", "Computer",
      "EnterFullScreen", "Everyone", "ExitFullScreen", "FlowView", "Folder", "FolderBurnable", "FolderSmart",
      "FollowLinkFreestanding", "FontPanel", "GoLeft", "GoRight", "Home", "IChatTheater", "IconView", "Info",
      "InvalidDataFreestanding", "LeftFacingTriangle", "ListView", "LockLocked", "LockUnlocked", "MenuMixedState",
      "MenuOnState", "MobileMe", "MultipleDocuments", "Network", "Path", "PreferencesGeneral", "QuickLook",
      "RefreshFreestanding", "Refresh", "Remove", "RevealFreestanding", "RightFacingTriangle", "Share", "Slideshow",
      "SmartBadge", "StatusAvailable", "StatusNone", "StatusPartiallyAvailable", "StatusUnavailable",
      "StopProgressFreestanding", "StopProgress", "TrashEmpty", "TrashFull", "User", "UserAccounts", "UserGroup",
      "UserGuest"};
  return names;
}

}  // namespace trelmark::platform
