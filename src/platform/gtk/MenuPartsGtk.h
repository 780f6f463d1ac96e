// What the GTK menus (application menu, status-bar menu, context menu) share: shortcuts, icons, standard actions
// and the About panel.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/Menu.h"
#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

// GTK's accelerator text: "<Primary><Shift>q".
std::string accelerator_text(const Accelerator& accelerator);
// The key list a status-bar host shows: {"Control", "Shift", "q"}.
std::vector<std::string> shortcut_keys(const Accelerator& accelerator);

// The pixels as a pixbuf (empty for an image without pixels), and as PNG bytes.
GObjectPtr<GdkPixbuf> image_pixbuf(const Image& image);
std::string image_png(const Image& image);
// The freedesktop icon name for a platform-neutral icon name ("Add" → "list-add"); empty when there is none.
std::string themed_icon_name(const std::string& name);

// The application action ("app.copy", ...) that carries out a standard item; null for separators and items
// without an action here.
const char* standard_action(StandardItem item);
// A standard item's label where the platform shows one without a mnemonic ("Select All").
const char* standard_label(StandardItem item);
// The About panel with the page's fields, falling back to the application's name and version.
void show_about(GtkWindow* parent, const AboutInfo& about, const std::string& product_name,
                const std::string& version);

}  // namespace trelmark::platform::gtk
