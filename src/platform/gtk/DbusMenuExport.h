// A platform::Menu served on the session bus as a com.canonical.dbusmenu object, for status-bar hosts to show.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/EventLoop.h"
#include "platform/Menu.h"
#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

// Items report their id through EventSink::menu_activated when a host sends them a "clicked" event; the standard
// Quit item ("Quit <application>" unless it has its own text) asks the application to quit. Separators and submenus are kept; other standard items have no action a
// status-bar menu could take on this platform and are left out. Main thread only.
class DbusMenuExport {
 public:
  DbusMenuExport(const std::string& object_path, const std::optional<Menu>& menu, std::string application,
                 EventSink& sink);
  ~DbusMenuExport();
  DbusMenuExport(const DbusMenuExport&) = delete;
  DbusMenuExport& operator=(const DbusMenuExport&) = delete;

  // Replaces the whole menu; hosts are told through the layout-updated signal.
  void set_menu(const std::optional<Menu>& menu);

  // Runs `ready` once, as soon as the menu object is on `bus` (the menu server exports it only once its own
  // look-up of the session bus has finished). Whoever announces the menu's path waits for this.
  void when_exported(GDBusConnection* bus, std::function<void()> ready);

 private:
  GObjectPtr<DbusmenuMenuitem> build_root(const std::optional<Menu>& menu);
  void append_items(DbusmenuMenuitem* parent, const std::vector<MenuItem>& items);
  void disconnect_tree(DbusmenuMenuitem* item);

  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);
  static void on_quit_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);
  static void on_layout_updated(DbusmenuServer* server, guint revision, gint parent, gpointer self);
  bool exported() const;
  void check_exported();

  std::string application_;
  EventSink& sink_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<DbusmenuMenuitem> root_;
  std::string object_path_;
  GDBusConnection* bus_ = nullptr;  // while waiting for the export
  std::function<void()> ready_;
};

// A label as dbusmenu shows it literally: an underscore there marks an access key, so each one is doubled.
std::string dbusmenu_label(const std::string& text);

}  // namespace trelmark::platform::gtk
