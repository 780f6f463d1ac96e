// A context menu over a window, built from a platform::Menu.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/EventLoop.h"
#include "platform/Menu.h"
#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

// Builds the menu and pops it up over `window`, at `at` (window coordinates) or at the pointer. Items report their
// id to `sink`; standard items run the application's actions. The returned menu must stay alive while it is shown.
GObjectPtr<GtkWidget> popup_menu_gtk(GtkWindow* window, const Menu& menu, std::optional<MenuPosition> at,
                                     EventSink& sink, const std::string& product_name, const std::string& version);

}  // namespace trelmark::platform::gtk
