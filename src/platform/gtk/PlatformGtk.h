// The GTK 3 + WebKitGTK front-end: one GtkApplication per process, single-instance through the session bus.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "platform/Platform.h"
#include "platform/gtk/EventLoopGtk.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/NotifierGtk.h"
#include "platform/gtk/WebContextGtk.h"

namespace trelmark::platform::gtk {

class PlatformGtk final : public Platform, private EventSink {
 public:
  PlatformGtk();
  ~PlatformGtk() override;

  Result<StartOutcome> start(const PlatformOptions& options) override;
  EventLoop& loop() override { return loop_; }
  Result<void> set_application_menu(const Menu& menu) override;
  Result<std::unique_ptr<Window>> create_window(const WindowOptions& window, WebViewOptions webview) override;
  Result<std::unique_ptr<StatusItem>> create_status_item(const StatusItemOptions& options) override;
  Result<void> set_window_menu(Window& window, const std::optional<Menu>& menu) override;
  Result<void> popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) override;
  Result<void> run_admin_command(const std::string& shell_command) override;
  void release_instance() override;
  std::vector<Monitor> monitors() override;
  std::optional<std::array<double, 2>> cursor_position() override;
  std::optional<std::string> directory(BaseDirectory code) override;
  void post_notification(const DesktopNotification& notification) override;
  std::vector<std::string> open_command(const std::string& path,
                                        const std::optional<std::string>& application) override;
  LoginItemKind login_item_kind() const override { return LoginItemKind::XdgAutostart; }
  std::unique_ptr<NetworkMonitor> monitor_network(NetworkHandler on_change) override;

 private:
  // The loop's sink, reached through this forwarding sink so that front-end pieces made before the loop runs
  // (windows, status items) report to whatever sink the loop runs with.
  EventSink& sink() { return *this; }
  void ready() override { loop_.sink()->ready(); }
  void reopen(bool has_visible_windows) override { loop_.sink()->reopen(has_visible_windows); }
  void quit_requested() override { loop_.sink()->quit_requested(); }
  void menu_activated(const std::string& id) override { loop_.sink()->menu_activated(id); }
  void status_item_event(const StatusItemEvent& event) override { loop_.sink()->status_item_event(event); }
  bool close_requested(const std::string& label) override { return loop_.sink()->close_requested(label); }
  void window_event(const std::string& label, const WindowEvent& event) override {
    loop_.sink()->window_event(label, event);
  }
  static void on_activate(GApplication*, gpointer self) noexcept;

  PlatformOptions options_;
  EventLoopGtk loop_;
  GObjectPtr<GtkApplication> application_;
  std::unique_ptr<WebContextGtk> web_context_;
  NotifierGtk notifier_;
  GObjectPtr<GtkWidget> popup_;  // the context menu last shown, kept while it may be open
};

}  // namespace trelmark::platform::gtk
