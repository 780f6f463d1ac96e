// The GTK 3 + WebKitGTK front-end: one GtkApplication per process, single-instance through the session bus.
#include "platform/gtk/PlatformGtk.h"

#include "base/DiagnosticLog.h"
#include "base/MainThread.h"

#include "platform/gtk/AppIconGtk.h"
#include "platform/gtk/AppMenuGtk.h"
#include "platform/gtk/PopupMenuGtk.h"
#include "platform/gtk/MakePlatformGtk.h"
#include "platform/gtk/NetworkMonitorGtk.h"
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
  notifier_.set_identity(options.product_name, options.identifier,
                         notification_icon(options.identifier, options.icons));
  // The session bus is connected in the background while the toolkit starts, so that the registration below,
  // which the first window waits for, finds the connection made or nearly made. Without a bus the registration
  // goes on as it did.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
  // The program's name before the toolkit starts, which reads it: the window class (X11) and app id (Wayland) that
  // docks and task lists match against the desktop entry named after the application id.
  g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open display: " + std::string(gdk_get_display_arg_name() ? gdk_get_display_arg_name() : ""));
  gdk_set_program_class(options.identifier.c_str());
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
    // Running a remote instance activates the running one, waits until the request has gone out and leaves the
    // bus cleanly (its registration ends with the run), so this process can end at once.
    g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
    return StartOutcome::AlreadyRunning;
  }
  set_default_window_icons(options.icons);
  g_application_hold(G_APPLICATION(application_.get()));
  // The process ends right after the loop: send what is still queued for the bus (replies, the name's release)
  // rather than lose it with the process.
  loop_.on_end([this] {
    if (web_context_) web_context_->end_web_processes();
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
  MAIN_THREAD_ONLY();
  install_app_menu(application_.get(), menu, &sink(), options_.product_name, options_.version);
  return {};
}

Result<std::unique_ptr<Window>> PlatformGtk::create_window(const WindowOptions& window, WebViewOptions webview) {
  MAIN_THREAD_ONLY();
  return std::make_unique<WindowGtk>(application_.get(), *web_context_, window, std::move(webview), &sink());
}

Result<std::unique_ptr<StatusItem>> PlatformGtk::create_status_item(const StatusItemOptions& options) {
  MAIN_THREAD_ONLY();
  auto item = make_status_item_gtk(options, options_.product_name, sink());
  if (!item) return std::unexpected(item.error());
  return std::unique_ptr<StatusItem>(std::move(*item));
}

// Windows here draw no menu bar of their own; the menu bar is the application's, exported to the desktop, and with
// one window that is the window's menu.
Result<void> PlatformGtk::set_window_menu(Window&, const std::optional<Menu>& menu) {
  MAIN_THREAD_ONLY();
  install_app_menu(application_.get(), menu.value_or(Menu{}), &sink(), options_.product_name, options_.version);
  return {};
}

Result<void> PlatformGtk::popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) {
  MAIN_THREAD_ONLY();
  auto* gtk_window = dynamic_cast<WindowGtk*>(&window);
  if (!gtk_window) return fail("the window cannot show menus");
  if (popup_) gtk_widget_destroy(popup_.get());
  popup_ = popup_menu_gtk(gtk_window->gtk_window(), menu, at, sink(), options_.product_name, options_.version);
  return {};
}

Result<void> PlatformGtk::run_admin_command(const std::string& shell_command) {
  MAIN_THREAD_ONLY();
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
  if (web_context_) web_context_->end_web_processes();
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

std::optional<std::string> PlatformGtk::directory(BaseDirectory code) {
  FolderBases bases;
  bases.home = g_get_home_dir();
  bases.identifier = options_.identifier;
  bases.temp = g_get_tmp_dir();
  bases.config = g_get_user_config_dir();
  bases.data = g_get_user_data_dir();
  bases.cache = g_get_user_cache_dir();
  // GLib falls back to the cache folder without XDG_RUNTIME_DIR; the page should hear that there is none.
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR")) bases.runtime = runtime;
  static constexpr std::pair<const char*, GUserDirectory> user_dirs[] = {
      {"DESKTOP", G_USER_DIRECTORY_DESKTOP},     {"DOCUMENTS", G_USER_DIRECTORY_DOCUMENTS},
      {"DOWNLOAD", G_USER_DIRECTORY_DOWNLOAD},   {"MUSIC", G_USER_DIRECTORY_MUSIC},
      {"PICTURES", G_USER_DIRECTORY_PICTURES},   {"PUBLICSHARE", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"TEMPLATES", G_USER_DIRECTORY_TEMPLATES}, {"VIDEOS", G_USER_DIRECTORY_VIDEOS}};
  for (auto [key, which] : user_dirs) {
    if (const char* folder = g_get_user_special_dir(which)) bases.user_dirs[key] = folder;
  }
  // Installed resources sit beside the executable.
  GFreePtr<char> executable(g_file_read_link("/proc/self/exe", nullptr));
  if (executable) {
    GFreePtr<char> folder(g_path_get_dirname(executable.get()));
    bases.resources = folder.get();
  }
  return xdg_directory(code, bases);
}

std::vector<Monitor> PlatformGtk::monitors() {
  MAIN_THREAD_ONLY();
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    Monitor entry{model ? std::optional<std::string>(model) : std::nullopt,
                  {geometry.x * scale, geometry.y * scale, geometry.width * scale, geometry.height * scale},
                  {work.x * scale, work.y * scale, work.width * scale, work.height * scale},
                  double(scale)};
    if (monitor == primary) {
      list.insert(list.begin(), std::move(entry));
    } else {
      list.push_back(std::move(entry));
    }
  }
  return list;
}

std::optional<std::array<double, 2>> PlatformGtk::cursor_position() {
  MAIN_THREAD_ONLY();
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, int(x), int(y));
  double scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return std::array<double, 2>{x * scale, y * scale};
}
std::unique_ptr<NetworkMonitor> PlatformGtk::monitor_network(NetworkHandler on_change) {
  return std::make_unique<NetworkMonitorGtk>(std::move(on_change));
}

void PlatformGtk::post_notification(const DesktopNotification& notification) { notifier_.post(notification); }

std::vector<std::string> PlatformGtk::open_command(const std::string& path,
                                                   const std::optional<std::string>& application) {
  return gtk_open_command(path, application, find_program);
}

std::unique_ptr<Platform> make_platform() { return std::make_unique<PlatformGtk>(); }

}  // namespace trelmark::platform::gtk
