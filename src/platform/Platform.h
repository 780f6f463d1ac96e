// The platform layer: the one entry point to a front-end (GTK, or headless for tests), chosen at build time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/Directories.h"
#include "platform/EventLoop.h"
#include "platform/Image.h"
#include "platform/Menu.h"
#include "platform/NetworkMonitor.h"
#include "platform/StatusItem.h"
#include "platform/Window.h"

namespace trelmark::platform {

struct PlatformOptions {
  std::string identifier;    // reverse-domain application id; also names the data and cache folders
  std::string product_name;  // application menu title and About panel
  std::string version;
  std::string extra_ca_pem;  // trusted in addition to the system's CAs (test builds only)
  // The application's own icon, one file per size, smallest first: its windows and notifications show it.
  std::vector<IconFile> icons;
};

// One desktop notification as the page asked for it.
struct DesktopNotification {
  std::string title;
  std::string body;                  // empty: no text
  std::optional<std::string> sound;  // a sound's name; "NSUserNotificationDefaultSoundName" means the default sound
};

// The file that makes the application start when the user logs in.
enum class LoginItemKind {
  LaunchAgent,   // a property list in ~/Library/LaunchAgents
  XdgAutostart,  // a desktop entry in the XDG autostart folder
};

enum class StartOutcome {
  Primary,          // this process is the running instance
  AlreadyRunning,   // another instance was asked to come forward; this process should end with status 0
};

struct Monitor {
  std::optional<std::string> name;
  Rect bounds;     // physical pixels
  Rect work_area;  // without panels and docks
  double scale_factor = 1;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Initialises the toolkit and the event loop.
  virtual Result<StartOutcome> start(const PlatformOptions& options) = 0;
  virtual EventLoop& loop() = 0;
  virtual Result<void> set_application_menu(const Menu& menu) = 0;
  virtual Result<std::unique_ptr<Window>> create_window(const WindowOptions& window, WebViewOptions webview) = 0;
  virtual Result<std::unique_ptr<StatusItem>> create_status_item(const StatusItemOptions& options) = 0;
  // The menu of one window (a menu bar where windows have their own); none removes it.
  virtual Result<void> set_window_menu(Window& window, const std::optional<Menu>& menu) = 0;
  // Shows `menu` as a context menu over `window`, at `at` or else at the pointer; returns once it is shown.
  virtual Result<void> popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) = 0;
  // The connected monitors, the primary one first; empty when none is known.
  virtual std::vector<Monitor> monitors() = 0;
  // The pointer's position on the screen in physical pixels; none when it cannot be known.
  virtual std::optional<std::array<double, 2>> cursor_position() = 0;
  // Where one of the user's well-known folders is on this desktop; none when it has no such folder.
  virtual std::optional<std::string> directory(BaseDirectory code) = 0;
  // Runs one shell command with administrator rights, asking the user for them; main thread only.
  virtual Result<void> run_admin_command(const std::string& shell_command) = 0;
  // Gives up this process's claim to be the running instance, so that a process started now takes it over; the
  // page's content processes end first, so nothing of this instance is still running when the next one starts.
  virtual void release_instance() = 0;
  // Hands one notification to the desktop's notification service without waiting for it (any thread): the
  // front-end posts it from a worker of its own. Failures are dropped.
  virtual void post_notification(const DesktopNotification& notification) = 0;
  // The program and arguments that open `path` with the user's default application for it, or with
  // `application` (an application name of the shell set's program table) when that one is available.
  virtual std::vector<std::string> open_command(const std::string& path,
                                                const std::optional<std::string>& application) = 0;
  virtual LoginItemKind login_item_kind() const = 0;
  // Starts watching the network; `on_change` runs on the main thread while the monitor lives.
  virtual std::unique_ptr<NetworkMonitor> monitor_network(NetworkHandler on_change) = 0;
};

}  // namespace trelmark::platform
