// A context menu over a window, built from a platform::Menu.
#include "platform/gtk/PopupMenuGtk.h"

#include <string>

#include "platform/gtk/MenuPartsGtk.h"

namespace trelmark::platform::gtk {
namespace {

// What an item does when chosen; owned by the item widget.
struct Choice {
  // Borrowed, not owned: the sink has to outlive the menu, because a choice may be reported at any
  // time while the menu exists.
  EventSink* sink;
  std::string id;
  const char* action = nullptr;  // a standard item's application action
  std::optional<AboutInfo> about;
  std::string product_name, version;
};

// Takes the first kind of choice that applies: about details, then an application action, then the
// item's id sent to the sink. The order matters because an item with about details may also carry
// an action. It is noexcept because GTK calls it from C code, which an exception must not cross.
void on_activate(GtkMenuItem* widget, gpointer data) noexcept {
  auto* choice = static_cast<Choice*>(data);
  auto* application = g_application_get_default();
  if (choice->about) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
    show_about(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, *choice->about, choice->product_name, choice->version);
  } else if (choice->action) {
    // The action group knows its actions without the four-character "app." prefix, so "app.quit"
    // would be looked up as "quit". An action the application does not have is skipped silently.
    if (application && g_action_group_has_action(G_ACTION_GROUP(application), choice->action + 4)) {
      g_action_group_activate_action(G_ACTION_GROUP(application), choice->action + 4, nullptr);
    }
  } else {
    choice->sink->menu_activated(choice->id);
  }
}

// Calls itself for submenus. The menu comes back with a reference the caller must take over: a
// parent item does so for a submenu, popup_menu_gtk for the outermost menu.
GtkWidget* build(const std::vector<MenuItem>& items, EventSink& sink, const std::string& product_name,
                 const std::string& version) {
  GtkWidget* menu = gtk_menu_new();
  for (const MenuItem& item : items) {
    if (item.standard == StandardItem::Separator) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    const char* action = standard_action(item.standard);
    // A standard item that has no action here is left out of the menu altogether, not shown
    // disabled.
    if (item.standard != StandardItem::None && !action) continue;
    std::string label = item.text.empty() && item.standard != StandardItem::None ? standard_label(item.standard)
                                                                                 : item.text;
    GtkWidget* widget = item.checked ? gtk_check_menu_item_new_with_label(label.c_str())
                                     : gtk_menu_item_new_with_label(label.c_str());
    // Must come before the handler is connected below: changing the active state makes GTK emit
    // "activate", which would report a choice the user never made.
    if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.accelerator) {
      guint key = 0;
      GdkModifierType modifiers{};
      gtk_accelerator_parse(accelerator_text(*item.accelerator).c_str(), &key, &modifiers);
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
      // This only displays the shortcut beside the label; it binds no key. A key of 0 means the
      // text could not be parsed.
      if (key != 0 && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, modifiers);
    }
    if (item.submenu || !item.children.empty()) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build(item.children, sink, product_name, version));
    } else {
      auto* choice = new Choice{&sink, item.id, item.standard == StandardItem::None ? nullptr : action, item.about,
                                product_name, version};
      // The choice is freed together with the signal connection, so it lives as long as the widget
      // can still fire.
      g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), choice,
                            [](gpointer data, GClosure*) { delete static_cast<Choice*>(data); }, GConnectFlags{});
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

GObjectPtr<GtkWidget> popup_menu_gtk(GtkWindow* window, const Menu& menu, std::optional<MenuPosition> at,
                                     EventSink& sink, const std::string& product_name, const std::string& version) {
  auto widget = GObjectPtr<GtkWidget>::adopt_floating(build(menu.items, sink, product_name, version));
  gtk_menu_attach_to_widget(GTK_MENU(widget.get()), GTK_WIDGET(window), nullptr);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  // A window that is not realized yet has no GdkWindow to place against, so the menu then opens at
  // the pointer even when a position was given.
  if (at && surface) {
    const double scale = at->physical ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1;
    // GTK works in logical pixels: a physical position of 300,150 at scale factor 2 becomes
    // 150,75. Fractions are cut off.
    GdkRectangle point{static_cast<int>(at->x / scale), static_cast<int>(at->y / scale), 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(widget.get()), surface, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(widget.get()), nullptr);
  }
  return widget;
}

}  // namespace trelmark::platform::gtk
