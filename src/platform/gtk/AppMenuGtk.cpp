// The application menu as a GMenuModel exported by the application, with the platform's standard actions.
//
// Like a macOS menu bar, the menu lives outside the window: GTK exports it on the session bus for desktops that
// show a global menu, and the window does not draw it, so the web view keeps the whole content area. Shortcuts
// that would take keys from the page (copy, paste, undo, select all) are only shown; the web view handles them.
#include "platform/gtk/AppMenuGtk.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/MenuPartsGtk.h"

namespace trelmark::platform::gtk {
namespace {

// Builds the GTK menu model from the page's menu and carries out what is chosen in it.
// install_app_menu resets one static MenuContext, registers the standard actions and lets
// add_items walk the menu, which numbers the page's own items through that context. Standard items
// refer to fixed action names; page items get actions named by their index in the context's list.
// Choosing an item or pressing a bound key ends in on_action, which tells the two kinds apart by
// name and calls the window, the web view or the event sink.
struct Standard {
  const char* label;
  const char* action;  // "app.x" or "app.x"
  const char* accel;   // bound shortcut, or null
  const char* shown;   // shortcut shown only, or null
};

// Both shortcut fields are null where an item has none. `accel` takes the key for the application,
// while `shown` is only drawn, so the key press still reaches the page.
Standard standard(StandardItem item) {
  switch (item) {
    case StandardItem::About: return {"_About", "app.about", nullptr, nullptr};
    case StandardItem::Services: return {"Services", "app.services", nullptr, nullptr};
    case StandardItem::Hide: return {"_Hide", "app.hide", nullptr, nullptr};
    case StandardItem::HideOthers: return {"Hide _Others", "app.hide-others", nullptr, nullptr};
    case StandardItem::ShowAll: return {"Show _All", "app.show-all", nullptr, nullptr};
    case StandardItem::Quit: return {"_Quit", "app.quit", "<Primary>q", nullptr};
    case StandardItem::CloseWindow: return {"_Close Window", "app.close", "<Primary>w", nullptr};
    case StandardItem::Undo: return {"_Undo", "app.undo", nullptr, "<Primary>z"};
    case StandardItem::Redo: return {"_Redo", "app.redo", nullptr, "<Primary><Shift>z"};
    case StandardItem::Cut: return {"Cu_t", "app.cut", nullptr, "<Primary>x"};
    case StandardItem::Copy: return {"_Copy", "app.copy", nullptr, "<Primary>c"};
    case StandardItem::Paste: return {"_Paste", "app.paste", nullptr, "<Primary>v"};
    case StandardItem::SelectAll: return {"Select _All", "app.select-all", nullptr, "<Primary>a"};
    case StandardItem::Fullscreen: return {"_Fullscreen", "app.fullscreen", "F11", nullptr};
    case StandardItem::Minimize: return {"Mi_nimize", "app.minimize", nullptr, nullptr};
    case StandardItem::Maximize: return {"Ma_ximize", "app.maximize", nullptr, nullptr};
    // Shares its action with ShowAll: both present every window of the application.
    case StandardItem::BringAllToFront: return {"Bring All to Front", "app.show-all", nullptr, nullptr};
    case StandardItem::None:
    case StandardItem::Separator: break;
  }
  // Reached for None and Separator, which add_items deals with before it asks for an entry.
  return {nullptr, nullptr, nullptr, nullptr};
}

// An item of the page's: what choosing it does.
struct ItemAction {
  // Handed to EventSink::menu_activated when the item is chosen.
  std::string id;
  std::optional<AboutInfo> about;  // an About item with the page's fields shows them instead
};

// The one piece of state behind the actions, which hold its address as signal data. The sink is
// borrowed and may be null, so it is tested before use.
struct MenuContext {
  EventSink* sink;
  std::string product_name;
  std::string version;
  std::vector<ItemAction> items;  // action "app.item-<index>"
};

// No standard action name starts with this, so the prefix alone tells on_action that an item is
// the page's.
constexpr std::string_view kItemPrefix = "item-";

// Null while the application has no window; callers have to allow for that.
GtkWindow* active_window(GtkApplication* application) { return gtk_application_get_active_window(application); }

// Finds the web view only when it is the window's direct child. A window with another child, or
// none, gives null, and so does having no window.
WebKitWebView* active_webview(GtkApplication* application) {
  GtkWindow* window = active_window(application);
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Serves a choice made in the menu itself. The keys for these commands are not bound, so the web
// view gets them directly. Without an active web view nothing happens.
void editing(GtkApplication* application, const char* command) {
  if (auto* webview = active_webview(application)) webkit_web_view_execute_editing_command(webview, command);
}

void on_action(GSimpleAction* action, GVariant*, gpointer data) noexcept {
  // The signal data is the menu context, so the application has to be looked up as the process
  // default.
  auto* application = GTK_APPLICATION(g_application_get_default());
  auto* context = static_cast<MenuContext*>(data);
  std::string name = g_action_get_name(G_ACTION(action));
  GtkWindow* window = active_window(application);
  if (name.starts_with(kItemPrefix)) {
    // add_page_item writes a decimal number after the prefix, so "item-12" gives 12 here.
    const std::size_t index = std::stoul(name.substr(kItemPrefix.size()));
    // Actions from an earlier, longer menu stay registered. With three items now, a leftover
    // "item-5" lands here and is ignored.
    if (index >= context->items.size()) return;
    const ItemAction& item = context->items[index];
    if (item.about) {
      show_about(window, *item.about, context->product_name, context->version);
    } else if (context->sink) {
      context->sink->menu_activated(item.id);
    }
  } else if (name == "quit") {
    if (context->sink) context->sink->quit_requested();
  } else if (name == "about") {
    gtk_show_about_dialog(window, "program-name", context->product_name.c_str(), "version", context->version.c_str(),
                          nullptr);
  } else if (name == "hide") {
    // The list belongs to the application and must not be freed. Hidden windows stay in it, which
    // is how "show-all" can bring them back.
    for (GList* it = gtk_application_get_windows(application); it; it = it->next) gtk_widget_hide(GTK_WIDGET(it->data));
  } else if (name == "show-all") {
    for (GList* it = gtk_application_get_windows(application); it; it = it->next) gtk_window_present(GTK_WINDOW(it->data));
  } else if (name == "close" && window) {
    gtk_window_close(window);  // a close request, as from the title bar
  } else if (name == "fullscreen" && window) {
    // GTK 3 has no query for fullscreen on the window itself, so the state is read from the
    // underlying GdkWindow. It then decides the direction of the toggle.
    auto state = gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window)));
    if (state & GDK_WINDOW_STATE_FULLSCREEN) {
      gtk_window_unfullscreen(window);
    } else {
      gtk_window_fullscreen(window);
    }
  } else if (name == "minimize" && window) {
    gtk_window_iconify(window);
  } else if (name == "maximize" && window) {
    if (gtk_window_is_maximized(window)) {
      gtk_window_unmaximize(window);
    } else {
      gtk_window_maximize(window);
    }
  } else if (name == "undo") {
    editing(application, WEBKIT_EDITING_COMMAND_UNDO);
  } else if (name == "redo") {
    editing(application, WEBKIT_EDITING_COMMAND_REDO);
  } else if (name == "cut") {
    editing(application, WEBKIT_EDITING_COMMAND_CUT);
  } else if (name == "copy") {
    editing(application, WEBKIT_EDITING_COMMAND_COPY);
  } else if (name == "paste") {
    editing(application, WEBKIT_EDITING_COMMAND_PASTE);
  } else if (name == "select-all") {
    editing(application, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  }
  // "services" and "hide-others" have no counterpart here.
}

// An item of the page's gets an action of its own, which carries its enabled and checked state.
void add_page_item(GtkApplication* application, GMenu* section, const MenuItem& item, MenuContext* context) {
  // The name uses the list's size before the item is added, so number and index agree: the first
  // item is "item-0" at index 0. Adding to the list first would shift every action to the wrong
  // item.
  const std::string name = std::string(kItemPrefix) + std::to_string(context->items.size());
  context->items.push_back({item.id, item.about});
  // A `checked` value, even false, makes a check item; without one the item is plain. As
  // "activate" has a handler, GTK does not flip the state itself, so the mark changes when the
  // menu is installed again.
  auto action = GObjectPtr<GSimpleAction>::adopt(
      item.checked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*item.checked))
                   : g_simple_action_new(name.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), item.enabled);
  // Passes the context, not the ItemAction, whose address can change as the list grows.
  g_signal_connect(action.get(), "activate", G_CALLBACK(on_action), context);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));

  const std::string detailed = "app." + name;
  // An About item without text is named after the product: for "Notes" it reads "About Notes".
  const std::string label = item.text.empty() && item.about ? "About " + context->product_name : item.text;
  auto menu_item = GObjectPtr<GMenuItem>::adopt(g_menu_item_new(label.c_str(), detailed.c_str()));
  // Actions are numbered afresh each time the menu is installed: a number's old shortcut must not stay behind.
  const std::string accel = item.accelerator ? accelerator_text(*item.accelerator) : "";
  // The list ends at the first null, so a leading null means no shortcuts and clears what this
  // action name had.
  const char* accels[] = {accel.empty() ? nullptr : accel.c_str(), nullptr};
  gtk_application_set_accels_for_action(application, detailed.c_str(), accels);
  if (!accel.empty()) g_menu_item_set_attribute(menu_item.get(), "accel", "s", accel.c_str());
  GObjectPtr<GIcon> icon;
  // The page's own image wins over a named icon. If the image cannot be encoded the item has no
  // icon, and the name is not tried.
  if (item.icon) {
    const std::string png = image_png(*item.icon);
    if (!png.empty()) {
      GBytes* bytes = g_bytes_new(png.data(), png.size());
      icon = GObjectPtr<GIcon>::adopt(g_bytes_icon_new(bytes));
      g_bytes_unref(bytes);
    }
  } else if (auto themed = themed_icon_name(item.icon_name); !themed.empty()) {
    icon = GObjectPtr<GIcon>::adopt(g_themed_icon_new(themed.c_str()));
  }
  if (icon) g_menu_item_set_icon(menu_item.get(), icon.get());
  g_menu_append_item(section, menu_item.get());
}

// Separators become section borders, since a GMenu has no separator items. Entries gather in
// `section` until a separator or the end flushes it. For A, separator, separator, B the second
// flush finds an empty section and adds nothing, so the menu gets two sections.
void add_items(GtkApplication* application, GMenu* menu, const std::vector<MenuItem>& items, MenuContext* context) {
  auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
      // The flushed section is now part of the menu; later entries need a fresh one or they would
      // appear in it.
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    }
  };
  for (const auto& item : items) {
    if (item.standard == StandardItem::Separator) {
      flush();
      continue;
    }
    if (item.submenu) {
      auto child = GObjectPtr<GMenu>::adopt(g_menu_new());
      // Children share the context, so numbering runs on through submenus: A, a submenu with B and
      // C, then D become item-0 to item-3.
      add_items(application, child.get(), item.children, context);
      g_menu_append_submenu(section.get(), item.text.c_str(), G_MENU_MODEL(child.get()));
      continue;
    }
    // An About item with its own fields goes this way too, because the shared "app.about" action
    // knows just the product name and version.
    if (item.standard == StandardItem::None || item.about) {
      add_page_item(application, section.get(), item, context);
      continue;
    }
    Standard entry = standard(item.standard);
    auto menu_item =
        GObjectPtr<GMenuItem>::adopt(g_menu_item_new(item.text.empty() ? entry.label : item.text.c_str(), entry.action));
    if (entry.accel || entry.shown) {
      g_menu_item_set_attribute(menu_item.get(), "accel", "s", entry.accel ? entry.accel : entry.shown);
    }
    g_menu_append_item(section.get(), menu_item.get());
    // Binds the key for `accel` entries alone. Binding a `shown` one, such as copy, would take the
    // key from the page.
    if (entry.accel) {
      const char* accels[] = {entry.accel, nullptr};
      gtk_application_set_accels_for_action(application, entry.action, accels);
    }
  }
  flush();
}

}  // namespace

void install_app_menu(GtkApplication* application, const Menu& menu, EventSink* sink, const std::string& product_name,
                      const std::string& version) {
  // Lives as long as the application: the actions refer to it.
  static MenuContext context;
  // Emptying the list restarts the numbering at item-0. The context keeps its address, so actions
  // connected by an earlier install read the new values.
  context = {sink, product_name, version, {}};
  // Window-related actions act on the active window, so all of them live on the application.
  static constexpr const char* kActions[] = {"about", "services", "hide", "hide-others", "show-all", "quit",
                                             "close", "undo", "redo", "cut", "copy", "paste", "select-all",
                                             "fullscreen", "minimize", "maximize"};
  // Every standard action is registered, whether or not this menu uses it. A name missing here
  // would leave its menu item greyed out, so a new entry in standard() needs its name here and a
  // branch in on_action. Registering a name again replaces the earlier action.
  for (const char* name : kActions) {
    auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(name, nullptr));
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_action), &context);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
  }
  auto model = GObjectPtr<GMenu>::adopt(g_menu_new());
  add_items(application, model.get(), menu.items, &context);
  // The application takes its own reference to the model, so the local one may go.
  gtk_application_set_menubar(application, G_MENU_MODEL(model.get()));
}

}  // namespace trelmark::platform::gtk
