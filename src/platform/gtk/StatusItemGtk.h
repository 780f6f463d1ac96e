// The GTK front-end's status-bar icon: a StatusNotifierItem on the session bus whose menu is served as dbusmenu.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/EventLoop.h"
#include "platform/StatusItem.h"
#include "platform/gtk/DbusMenuExport.h"
#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

// The item is exported under its own well-known name "org.kde.StatusNotifierItem-<pid>-<n>" at
// "/StatusNotifierItem" and registered with every StatusNotifierWatcher that is or later becomes present. A second
// item alive at the same time cannot share that path on the process's bus connection, so it is exported at
// "/StatusNotifierItem/<n>" and registered by object path instead. Without a session bus the item exists but is
// invisible. Main thread only.
class StatusItemGtk final : public StatusItem {
 public:
  ~StatusItemGtk() override;
  StatusItemGtk(const StatusItemGtk&) = delete;
  StatusItemGtk& operator=(const StatusItemGtk&) = delete;

  const std::string& id() const override { return id_; }
  Result<void> set_tooltip(const std::string& tooltip) override;
  Result<void> set_menu(const std::optional<Menu>& menu) override;
  Result<void> set_visible(bool visible) override;
  Result<void> set_icon(const Image& icon);

 private:
  friend Result<std::unique_ptr<StatusItemGtk>> make_status_item_gtk(const StatusItemOptions&, std::string,
                                                                     EventSink&);
  StatusItemGtk(const StatusItemOptions& options, std::string title, std::vector<std::uint8_t> argb, EventSink& sink);
  void export_on(GObjectPtr<GDBusConnection> bus, const std::optional<Menu>& menu);
  // Makes the item known: owns its bus name (when it has one), then registers with every watcher that appears.
  void announce();
  void watch_for_watcher();
  void emit(const char* signal, GVariant* parameters = nullptr);

  GVariant* property(const char* name) const;
  void method_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer self);
  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);

  std::string id_;
  std::string title_;
  std::string tooltip_;
  std::uint32_t icon_width_ = 0;
  std::uint32_t icon_height_ = 0;
  std::vector<std::uint8_t> icon_argb_;  // the icon as SNI pixmap data: ARGB32, network byte order
  bool item_is_menu_ = true;
  bool visible_ = true;
  EventSink& sink_;

  GObjectPtr<GDBusConnection> bus_;  // empty without a session bus
  std::string bus_name_;             // owned only when the item sits at the standard path
  std::string object_path_;
  std::string menu_path_;
  std::string service_;  // what the watcher is told: the bus name, or the object path
  guint registration_id_ = 0;
  guint owner_id_ = 0;
  guint watcher_watch_id_ = 0;
  std::unique_ptr<DbusMenuExport> menu_;
};

// Makes the item and, when there is a session bus, exports it. `title` is the application's name that hosts show
// for the item (not text beside the icon). Fails only on an icon whose pixel data does not match its size.
Result<std::unique_ptr<StatusItemGtk>> make_status_item_gtk(const StatusItemOptions& options, std::string title,
                                                            EventSink& sink);

// The icon's RGBA pixels as a StatusNotifierItem pixmap: ARGB32 in network byte order, rows top to bottom.
Result<std::vector<std::uint8_t>> rgba_to_sni_argb(const Image& image);

}  // namespace trelmark::platform::gtk
