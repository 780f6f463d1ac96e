// The application's own icon on the desktop: what a window shows when the page has given it none.
#include "platform/gtk/AppIconGtk.h"

#include <gtk/gtk.h>

#include "base/Png.h"
#include "platform/gtk/MenuPartsGtk.h"

namespace trelmark::platform::gtk {

void set_default_window_icons(const std::vector<IconFile>& icons) {
  std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
  GList* list = nullptr;
  for (const auto& icon : icons) {
    auto image = decode_png(icon.png);
    if (!image) continue;
    auto pixbuf = image_pixbuf(Image{image->width, image->height, std::move(image->rgba)});
    if (!pixbuf) continue;
    list = g_list_append(list, pixbuf.get());
    pixbufs.push_back(std::move(pixbuf));
  }
  // The toolkit takes its own references.
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

}  // namespace trelmark::platform::gtk
