// Helpers for describing native menus.
#include "platform/Menu.h"

namespace trelmark::platform {

MenuItem standard_item(StandardItem which) {
  MenuItem item;
  item.standard = which;
  return item;
}

MenuItem submenu(std::string text, std::vector<MenuItem> children) {
  MenuItem item;
  item.text = std::move(text);
  item.children = std::move(children);
  item.submenu = true;
  return item;
}

}  // namespace trelmark::platform
