// Builds dbusmenu item trees from platform::Menu values and routes their activations to the event sink.
#include "platform/gtk/DbusMenuExport.h"

#include <utility>

namespace trelmark::platform::gtk {

namespace {

constexpr const char* kIdKey = "trelmark-menu-id";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

}  // namespace

std::string dbusmenu_label(const std::string& text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

DbusMenuExport::DbusMenuExport(const std::string& object_path, const std::optional<Menu>& menu,
                               std::string application, EventSink& sink)
    : application_(std::move(application)),
      sink_(sink),
      server_(GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(object_path.c_str()))),
      root_(build_root(menu)),
      object_path_(object_path) {
  dbusmenu_server_set_root(server_.get(), root_.get());
}

DbusMenuExport::~DbusMenuExport() {
  g_signal_handlers_disconnect_by_data(server_.get(), this);
  disconnect_tree(root_.get());
}

void DbusMenuExport::when_exported(GDBusConnection* bus, std::function<void()> ready) {
  bus_ = bus;
  ready_ = std::move(ready);
  // The server announces its layout again when it has put the object on the bus; the first announcement (of the
  // root set above) may come before that, so each one is checked.
  g_signal_connect(server_.get(), DBUSMENU_SERVER_SIGNAL_LAYOUT_UPDATED, G_CALLBACK(on_layout_updated), this);
  check_exported();
}

// Whether an object with the menu interface is at our path on the bus. The server offers no such query; a
// registration of our own at the path fails exactly when the server's is there. Nobody knows the path before the
// item is registered, so the short-lived probe object receives no calls.
bool DbusMenuExport::exported() const {
  static GDBusInterfaceInfo probe_interface{-1, const_cast<char*>(kMenuInterface), nullptr, nullptr, nullptr, nullptr};
  static const GDBusInterfaceVTable no_methods{};
  GError* raw_error = nullptr;
  guint probe = g_dbus_connection_register_object(bus_, object_path_.c_str(), &probe_interface, &no_methods, nullptr,
                                                  nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (probe != 0) {
    g_dbus_connection_unregister_object(bus_, probe);
    return false;
  }
  return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS);
}

void DbusMenuExport::check_exported() {
  if (!ready_ || !exported()) return;
  g_signal_handlers_disconnect_by_data(server_.get(), this);
  bus_ = nullptr;
  std::exchange(ready_, nullptr)();
}

void DbusMenuExport::on_layout_updated(DbusmenuServer*, guint, gint, gpointer self) {
  static_cast<DbusMenuExport*>(self)->check_exported();
}

void DbusMenuExport::set_menu(const std::optional<Menu>& menu) {
  auto root = build_root(menu);
  dbusmenu_server_set_root(server_.get(), root.get());
  disconnect_tree(root_.get());
  root_ = std::move(root);
}

GObjectPtr<DbusmenuMenuitem> DbusMenuExport::build_root(const std::optional<Menu>& menu) {
  auto root = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
  if (menu) append_items(root.get(), menu->items);
  return root;
}

void DbusMenuExport::append_items(DbusmenuMenuitem* parent, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.standard != StandardItem::None && item.standard != StandardItem::Separator &&
        item.standard != StandardItem::Quit) {
      continue;
    }
    auto child = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    DbusmenuMenuitem* raw = child.get();
    if (item.standard == StandardItem::Separator) {
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      const bool quit = item.standard == StandardItem::Quit;
      const std::string text = quit && item.text.empty() ? "Quit " + application_ : item.text;
      dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_LABEL, dbusmenu_label(text).c_str());
      dbusmenu_menuitem_property_set_bool(raw, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
      if (item.submenu || !item.children.empty()) {
        dbusmenu_menuitem_property_set(raw, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        append_items(raw, item.children);
      } else if (quit) {
        g_signal_connect(raw, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_quit_activated), this);
      } else {
        g_object_set_data_full(G_OBJECT(raw), kIdKey, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(raw, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), this);
      }
    }
    dbusmenu_menuitem_child_append(parent, raw);
  }
}

// The server may keep items alive after we let go of them; none may call back into a sink we no longer serve.
void DbusMenuExport::disconnect_tree(DbusmenuMenuitem* item) {
  g_signal_handlers_disconnect_by_data(item, this);
  for (GList* child = dbusmenu_menuitem_get_children(item); child; child = child->next) {
    disconnect_tree(DBUSMENU_MENUITEM(child->data));
  }
}

void DbusMenuExport::on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey));
  static_cast<DbusMenuExport*>(self)->sink_.menu_activated(id);
}

void DbusMenuExport::on_quit_activated(DbusmenuMenuitem*, guint, gpointer self) {
  static_cast<DbusMenuExport*>(self)->sink_.quit_requested();
}

}  // namespace trelmark::platform::gtk
