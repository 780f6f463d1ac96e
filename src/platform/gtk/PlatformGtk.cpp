// The GTK 3 + WebKitGTK front-end: one GtkApplication per process, single-instance through the session bus.
#include "platform/gtk/PlatformGtk.h"

#include "base/DiagnosticLog.h"

#include "platform/gtk/AppMenuGtk.h"
#include "platform/gtk/PopupMenuGtk.h"
#include "platform/gtk/MakePlatformGtk.h"
#include "platform/gtk/OpenerGtk.h"
#include "platform/gtk/StatusItemGtk.h"
#include "platform/gtk/WindowGtk.h"

namespace trelmark::platform::gtk {

PlatformGtk::PlatformGtk() = default;

PlatformGtk::~PlatformGtk() {
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
}

Result<StartOutcome> PlatformGtk::start(const PlatformOptions& options) {
  options_ = options;
  notifier_.set_identity(options.product_name, options.identifier);
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open display: " + std::string(gdk_get_display_arg_name() ? gdk_get_display_arg_name() : ""));
  g_set_prgname(options.identifier.c_str());
  g_set_application_name(options.product_name.c_str());

  // The application id makes the process the one instance on the session bus; a second launch only asks the
  // running one to come forward.
  application_ = GObjectPtr<GtkApplication>::adopt(gtk_application_new(options.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  GError* raw_error = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "cannot register the application");
  }
  if (g_application_get_is_remote(G_APPLICATION(application_.get()))) {
    g_application_activate(G_APPLICATION(application_.get()));
    if (auto* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    return StartOutcome::AlreadyRunning;
  }
  g_application_hold(G_APPLICATION(application_.get()));
  // The process ends right after the loop: send what is still queued for the bus (replies, the name's release)
  // rather than lose it with the process.
  loop_.on_end([this] {
    if (auto* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()))) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  });
  web_context_ = std::make_unique<WebContextGtk>(options.identifier, options.extra_ca_pem);
  return StartOutcome::Primary;
}

void PlatformGtk::on_activate(GApplication* application, gpointer self) noexcept {
  auto* platform = static_cast<PlatformGtk*>(self);
  if (!platform->loop_.sink()) return;
  bool visible = false;
  for (GList* it = gtk_application_get_windows(GTK_APPLICATION(application)); it; it = it->next) {
    visible = visible || gtk_widget_get_visible(GTK_WIDGET(it->data));
  }
  platform->loop_.sink()->reopen(visible);
}

Result<void> PlatformGtk::set_application_menu(const Menu& menu) {
  install_app_menu(application_.get(), menu, &sink(), options_.product_name, options_.version);
  return {};
}

Result<std::unique_ptr<Window>> PlatformGtk::create_window(const WindowOptions& window, WebViewOptions webview) {
  return std::make_unique<WindowGtk>(application_.get(), *web_context_, window, std::move(webview), &sink());
}

Result<std::unique_ptr<StatusItem>> PlatformGtk::create_status_item(const StatusItemOptions& options) {
  auto item = make_status_item_gtk(options, options_.product_name, sink());
  if (!item) return std::unexpected(item.error());
  return std::unique_ptr<StatusItem>(std::move(*item));
}

// Windows here draw no menu bar of their own; the menu bar is the application's, exported to the desktop, and with
// one window that is the window's menu.
Result<void> PlatformGtk::set_window_menu(Window&, const std::optional<Menu>& menu) {
  install_app_menu(application_.get(), menu.value_or(Menu{}), &sink(), options_.product_name, options_.version);
  return {};
}

Result<void> PlatformGtk::popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) {
  auto* gtk_window = dynamic_cast<WindowGtk*>(&window);
  if (!gtk_window) return fail("the window cannot show menus");
  if (popup_) gtk_widget_destroy(popup_.get());
  popup_ = popup_menu_gtk(gtk_window->gtk_window(), menu, at, sink(), options_.product_name, options_.version);
  return {};
}

Result<void> PlatformGtk::run_admin_command(const std::string& shell_command) {
  // pkexec asks for an administrator's credentials, then runs the command; the command text is data for sh -c.
  const char* argv[] = {"pkexec", "/bin/sh", "-c", shell_command.c_str(), nullptr};
  int status = 0;
  GError* raw_error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "cannot run pkexec");
  }
  if (!g_spawn_check_wait_status(status, &raw_error)) {
    GErrorPtr error(raw_error);
    return fail(error ? error->message : "the command failed");
  }
  return {};
}

void PlatformGtk::release_instance() {
  if (!application_) return;
  auto* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
  if (!bus || g_dbus_connection_is_closed(bus)) return;
  // Only the application's name is handed over; the connection stays open, because it is the process's shared
  // session-bus connection and the web views' machinery still uses it until the process ends. The bus has
  // released the name once it answers, so a process started after this call can own it.
  GError* raw_error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ReleaseName",
                                                g_variant_new("(s)", options_.identifier.c_str()),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                &raw_error));
  GErrorPtr error(raw_error);
  if (!reply) diag::error("failed to release the application's bus name: " + std::string(error ? error->message : ""));
}

void PlatformGtk::post_notification(const DesktopNotification& notification) { notifier_.post(notification); }

std::vector<std::string> PlatformGtk::open_command(const std::string& path,
                                                   const std::optional<std::string>& application) {
  return gtk_open_command(path, application, find_program);
}

std::unique_ptr<Platform> make_platform() { return std::make_unique<PlatformGtk>(); }

}  // namespace trelmark::platform::gtk
