// The status-bar icon with its "Open Trelmark" / "Quit Trelmark" menu, and the handler for every menu.
#include "lib/StatusIcon.h"

#include "base/Png.h"
#include "config/AppContext.h"
#include "lib/WindowLifecycle.h"
#include "platform/Platform.h"

namespace trelmark {
namespace {

// Puts the status-bar icon and its two-entry menu together and answers menu choices. The ids given
// to the entries in build_status_icon are the strings on_menu_event compares, so both must change
// together.
platform::MenuItem menu_item(std::string id, std::string text) {
  platform::MenuItem item;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = true;
  return item;
}

}  // namespace

Result<void> build_status_icon(const ApplicationHandle& app) {
  platform::Menu menu;
  menu.id = "status-menu";
  menu.items = {menu_item("open", "Open Trelmark"), menu_item("quit", "Quit Trelmark")};

  // Decoded before the item is created, so an unreadable image returns its error with no icon
  // made.
  auto image = decode_png(config::status_icon_png());
  if (!image) return std::unexpected(image.error());

  platform::StatusItemOptions options;
  options.id = app.next_status_item_id();
  options.icon = platform::Image{image->width, image->height, std::move(image->rgba)};
  options.tooltip = "Trelmark";
  options.menu = std::move(menu);
  options.menu_on_left_click = true;
  auto item = app.platform().create_status_item(options);
  if (!item) return std::unexpected(item.error());
  // The application takes ownership of the item here; the menu handler is set only once creation
  // has succeeded.
  app.add_status_item(std::move(*item));
  app.on_menu_event(on_menu_event);
  return {};
}

void on_menu_event(const ApplicationHandle& app, const loop::MenuEvent& event) {
  if (event.id == "open") {
    show_main(app);
  } else if (event.id == "quit") {
    app.exit(0);
  }
}

}  // namespace trelmark
