// The application menu as a GMenuModel exported by the application, with the platform's standard actions.
#pragma once

#include <gtk/gtk.h>

#include "platform/EventLoop.h"
#include "platform/Menu.h"

namespace trelmark::platform::gtk {

// Replaces the application's menu bar model and installs the actions its standard items use.
void install_app_menu(GtkApplication* application, const Menu& menu, EventSink* sink, const std::string& product_name,
                      const std::string& version);

}  // namespace trelmark::platform::gtk
