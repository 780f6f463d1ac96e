// The application among desktop parts that nobody here wrote, each started in the test's private session: the
// status-notifier host of xfce4-panel, the notification daemon dunst and the Wayland compositor weston.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "UpdateServer.h"
#include "base/Png.h"
#include "support/AppProcess.h"
#include "support/Files.h"
#include "support/XDisplay.h"
#include "support/sni-watcher.h"

namespace trelmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::GObjectPtr;
using test::GVariantPtr;

// What a program run to its end printed on its standard output; none when it could not run or failed.
std::optional<std::string> output_of(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  std::string text = out ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

// An environment variable set for the programs a case starts, and taken back at its end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The bounding box's centre of the pixels of exactly `colour` in `area`, in screen coordinates; none if none.
std::optional<std::pair<int, int>> centre_of(const ScreenArea& area, std::array<std::uint8_t, 3> colour) {
  int left = area.width, right = -1, top = area.height, bottom = -1;
  for (int row = 0; row < area.height; ++row) {
    for (int column = 0; column < area.width; ++column) {
      if (area.at(column, row) != colour) continue;
      left = std::min(left, column), right = std::max(right, column);
      top = std::min(top, row), bottom = std::max(bottom, row);
    }
  }
  if (right < 0) return std::nullopt;
  return std::pair{area.x + (left + right) / 2, area.y + (top + bottom) / 2};
}

// One status-bar item as the panel's watcher lists it, with what the test needs of it.
struct PanelItem {
  test::SniService service;
  std::string tooltip;
  std::string menu_path;
};

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = std::make_unique<test::UpdateServer>(
        test::ServerOptions{.port = TRELMARK_TEST_SITE_PORT, .static_dir = SITE_DIR});
  }
  static void TearDownTestSuite() { site_.reset(); }

  void SetUp() override {
    site_->reset();
    site_->route("/setup.json", test::ServerResponse::json("{}"));
    GError* error = nullptr;
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    ASSERT_TRUE(bus_) << (error ? error->message : "no session bus");
  }

  void TearDown() override {
    if (HasFailure()) {
      if (app_) ADD_FAILURE() << "the application's output:\n" << app_->stderr_text();
      for (const auto& [name, part] : parts_) ADD_FAILURE() << name << "'s output:\n" << part->stderr_text();
    }
    app_.reset();
    parts_.clear();
  }

  // Starts a desktop part and waits until `ready` holds.
  void start_part(const std::string& program, const std::vector<std::string>& arguments,
                  const std::function<bool()>& ready) {
    auto& part = parts_[program];
    part = std::make_unique<AppProcess>(program, arguments);
    ASSERT_TRUE(wait_until(ready, 30s)) << program << " did not start: " << part->stderr_text();
  }

  bool name_owned(const char* name) {
    GVariantPtr reply(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }

  // Starts the application (the test build, at the loopback site) with `unset_env` removed from its environment,
  // and waits for its page to say that the bridge answered it.
  void start_app(const std::vector<std::string>& unset_env = {}) {
    app_ = std::make_unique<AppProcess>(APP_EXECUTABLE, std::vector<std::string>{}, unset_env);
    ASSERT_TRUE(wait_until([&] { return page_said("/ready") || !app_->running(); }, 60s)) << "the page never got ready";
    ASSERT_TRUE(page_said("/ready?Trelmark")) << "the page failed: " << page_requests();
  }

  bool page_said(const std::string& target) {
    for (const auto& request : site_->requests()) {
      if (request.target.starts_with(target)) return true;
    }
    return false;
  }
  std::string page_requests() {
    std::string text;
    for (const auto& request : site_->requests()) text += request.target + "\n";
    return text;
  }

  // The application's icon as the build drew it, at `size` pixels.
  static std::string icon_png(int size) {
    return test_support::read_file(fs::path(ICON_DIR) / (std::to_string(size) + "x" + std::to_string(size) + ".png"));
  }

  // The panel, with the settings the tests and the screenshot share; up once its watcher is on the bus and its bar
  // on the screen.
  void start_panel() {
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "xfce4" / "xfconf" / "xfce-perchannel-xml";
    fs::create_directories(config);
    fs::copy_file(PANEL_CONFIG, config / "xfce4-panel.xml", fs::copy_options::overwrite_existing);
    start_part("/usr/bin/xfce4-panel", {"--disable-wm-check"},
               [&] { return name_owned("org.kde.StatusNotifierWatcher") && x.find_type("_NET_WM_WINDOW_TYPE_DOCK"); });
  }

  // The items that the panel's watcher holds (the private session has no others than the application's), each
  // given as a bus name and an object path.
  std::vector<PanelItem> panel_items() {
    std::vector<PanelItem> items;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!reply) return items;
    GVariant* raw = nullptr;
    g_variant_get(reply.get(), "(v)", &raw);
    GVariantPtr list(raw);
    for (std::size_t i = 0; i < g_variant_n_children(list.get()); ++i) {
      const char* text = nullptr;
      g_variant_get_child(list.get(), i, "&s", &text);
      const std::string entry = text;
      const auto slash = entry.find('/');
      PanelItem item{{entry.substr(0, slash), slash == std::string::npos ? "/StatusNotifierItem" : entry.substr(slash)},
                     {}, {}};
      auto tooltip = test::sni_get_property(bus_.get(), item.service, "ToolTip");
      auto menu = test::sni_get_property(bus_.get(), item.service, "Menu");
      if (!tooltip || !menu) continue;
      const char* title = nullptr;
      g_variant_get_child(tooltip->get(), 2, "&s", &title);
      item.tooltip = title;
      item.menu_path = g_variant_get_string(menu->get(), nullptr);
      items.push_back(std::move(item));
    }
    return items;
  }

  // A user's choice in an icon's menu: a click on the icon where the panel draws it (found by its colour), then the
  // menu's first item chosen with the keyboard.
  void choose_first_item(std::array<std::uint8_t, 3> icon_colour) {
    const XWindow panel = x.find_type("_NET_WM_WINDOW_TYPE_DOCK");
    ASSERT_NE(panel, 0u);
    const auto [left, top, width, height] = x.geometry(panel);
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(wait_until([&] {
      icon = centre_of(x.capture(left, top, width, height), icon_colour);
      return icon.has_value();
    })) << "the panel does not show the icon";
    x.click(icon->first, icon->second);
    ASSERT_TRUE(wait_until([&] { return x.find_type("_NET_WM_WINDOW_TYPE_POPUP_MENU") != 0; }))
        << "no menu opened";
    x.press_key("Down");
    x.press_key("Return");
    ASSERT_TRUE(wait_until([&] { return x.find_type("_NET_WM_WINDOW_TYPE_POPUP_MENU") == 0; }));
  }

  inline static std::unique_ptr<test::UpdateServer> site_;
  XDisplay x;
  GObjectPtr<GDBusConnection> bus_;
  std::map<std::string, std::unique_ptr<AppProcess>> parts_;
  std::unique_ptr<AppProcess> app_;
};

// Both icons, the application's and the page's, sit in the panel. Their menus answer the batched calls a panel
// makes, and a user's choice there does what the item says: "Open Trelmark" brings the hidden window back, the
// page's item reaches the page.
TEST_F(Desktop, ThePanelShowsBothIconsAndTheirMenusDoWhatTheySay) {
  ASSERT_NO_FATAL_FAILURE(start_panel());
  ASSERT_NO_FATAL_FAILURE(start_app());
  std::vector<PanelItem> items;
  ASSERT_TRUE(wait_until([&] { return (items = panel_items()).size() == 2; }))
      << "the panel's watcher does not hold both icons";
  std::map<std::string, PanelItem> by_tooltip;
  for (auto& item : items) by_tooltip[item.tooltip] = item;
  ASSERT_EQ(by_tooltip.count("Trelmark"), 1u);
  ASSERT_EQ(by_tooltip.count("Page icon"), 1u);

  const std::map<std::string, std::vector<std::string>> labels{{"Trelmark", {"Open Trelmark", "Quit Trelmark"}},
                                                               {"Page icon", {"Page item"}}};
  for (const auto& [tooltip, expected] : labels) {
    SCOPED_TRACE(tooltip);
    const PanelItem& item = by_tooltip[tooltip];
    auto layout = test::sni_menu_layout(bus_.get(), item.service.bus_name, item.menu_path);
    ASSERT_TRUE(layout) << layout.error().text;
    std::vector<int> ids{0};
    for (const auto& entry : *layout) ids.push_back(entry.id);
    EXPECT_TRUE(test::sni_menu_about_to_show_group(bus_.get(), item.service.bus_name, item.menu_path, ids));
    auto group = test::sni_menu_group_labels(bus_.get(), item.service.bus_name, item.menu_path, ids);
    ASSERT_TRUE(group) << group.error().text;
    std::vector<std::string> shown;
    for (const auto& [id, label] : *group) shown.push_back(label);
    EXPECT_EQ(shown, expected);
  }

  const XWindow window = x.find(app_->pid(), "Trelmark");
  ASSERT_NE(window, 0u);
  x.request_close(window);
  ASSERT_TRUE(wait_until([&] { return !x.viewable(window); })) << "the window was not hidden";
  ASSERT_NO_FATAL_FAILURE(choose_first_item({99, 102, 241}));
  EXPECT_TRUE(wait_until([&] { return x.viewable(window); })) << "Open Trelmark did not bring the window back";

  ASSERT_NO_FATAL_FAILURE(choose_first_item({13, 148, 136}));
  EXPECT_TRUE(wait_until([&] { return page_said("/activated?page-item"); })) << "the page's item did not reach it";
}

// Title bars, task lists and window switchers show the application's icon, at each size the desktop asks for, and
// tie the window to its launcher: the window's class is the application id, and so is the desktop entry's.
TEST_F(Desktop, TheWindowCarriesTheApplicationsIconAndClass) {
  ASSERT_NO_FATAL_FAILURE(start_app());
  const XWindow window = x.find(app_->pid(), "Trelmark");
  ASSERT_NE(window, 0u);

  const std::pair<std::string, std::string> application_class{"in.trelmark.app", "in.trelmark.app"};
  EXPECT_EQ(x.window_class(window), application_class);
  EXPECT_THAT(test_support::read_file(DESKTOP_ENTRY), HasSubstr("\nStartupWMClass=in.trelmark.app\n"));

  // _NET_WM_ICON: width, height, then that many ARGB pixels, for each size.
  const auto items = x.property_items(window, "_NET_WM_ICON");
  std::map<unsigned long, std::vector<unsigned long>> icons;
  for (std::size_t at = 0; at + 2 <= items.size();) {
    const unsigned long width = items[at], height = items[at + 1];
    ASSERT_LE(at + 2 + width * height, items.size());
    auto& pixels = icons[width];
    // Xlib hands each 32-bit item over in a long, sign-extended.
    for (std::size_t i = at + 2; i < at + 2 + width * height; ++i) pixels.push_back(items[i] & 0xffffffffUL);
    at += 2 + width * height;
  }
  std::vector<unsigned long> sizes;
  for (const auto& [size, pixels] : icons) sizes.push_back(size);
  EXPECT_THAT(sizes, ElementsAre(16, 22, 24, 32, 48, 64, 128, 256));
  auto drawn = decode_png(icon_png(32));
  ASSERT_TRUE(drawn);
  ASSERT_EQ(icons[32].size(), 32u * 32u);
  for (std::size_t i = 0; i < icons[32].size(); ++i) {
    const auto* rgba = &drawn->rgba[i * 4];
    const unsigned long argb = (static_cast<unsigned long>(rgba[3]) << 24) | (rgba[0] << 16) | (rgba[1] << 8) | rgba[2];
    ASSERT_EQ(icons[32][i], argb) << "pixel " << i;
  }
}

// A notification of the page's reaches the daemon with its title and text, under the application's name and icon.
TEST_F(Desktop, APageNotificationReachesTheDaemonWithTheApplicationsNameAndIcon) {
  ASSERT_NO_FATAL_FAILURE(
      start_part("/usr/bin/dunst", {}, [&] { return name_owned("org.freedesktop.Notifications"); }));
  site_->route("/setup.json", test::ServerResponse::json(
                                  R"({"notification": {"title": "Hello from the page", "body": "Shown by dunst"}})"));
  ASSERT_NO_FATAL_FAILURE(start_app());

  // A notification enters the daemon's history once it has been closed.
  json shown;
  ASSERT_TRUE(wait_until([&] {
    output_of({"dunstctl", "close-all"});
    auto history = output_of({"dunstctl", "history"});
    if (!history) return false;
    auto parsed = json::parse(*history, nullptr, false);
    if (parsed.is_discarded() || parsed["data"].empty() || parsed["data"][0].empty()) return false;
    shown = parsed["data"][0][0];
    return true;
  })) << "dunst never showed the notification";
  auto field = [&](const char* name) { return shown[name]["data"].get<std::string>(); };
  EXPECT_EQ(field("summary"), "Hello from the page");
  EXPECT_EQ(field("body"), "Shown by dunst");
  EXPECT_EQ(field("appname"), "Trelmark");
  const fs::path icon = fs::path(std::getenv("XDG_CACHE_HOME")) / "in.trelmark.app" / "notification-icon.png";
  EXPECT_EQ(field("icon_path"), icon.string());
  EXPECT_EQ(test_support::read_file(icon), icon_png(64));
}

// Under a Wayland compositor: the window maps with the application's title and id, the page's bridge answers,
// a close request hides the window, and a second launch leaves quietly and shows it again. Weston runs with its X11
// backend, a window on the session's display: its headless backend offers no seat (no keyboard, no pointer), and
// without one the toolkit itself complains on standard error at every start.
TEST_F(Desktop, UnderWestonTheWindowMapsHidesOnCloseAndComesBackOnASecondLaunch) {
  const std::string socket = "trelmark-test-" + std::to_string(getpid());
  const fs::path socket_path = fs::path(std::getenv("XDG_RUNTIME_DIR")) / socket;
  ASSERT_NO_FATAL_FAILURE(start_part("/usr/bin/weston",
                                     {"--backend=x11-backend.so", "--use-pixman", "--debug", "--idle-time=0",
                                      "--width=1600", "--height=1000", "--socket=" + socket},
                                     [&] { return fs::exists(socket_path); }));
  ScopedEnv wayland("WAYLAND_DISPLAY", socket);
  ScopedEnv backend("GDK_BACKEND", "wayland");
  const std::string mapped = "top-level window 'Trelmark' of in.trelmark.app";
  auto scene = [] { return output_of({"weston-debug", "scene-graph"}).value_or(""); };

  ASSERT_NO_FATAL_FAILURE(start_app({"DISPLAY"}));
  EXPECT_TRUE(wait_until([&] { return scene().find(mapped) != std::string::npos; })) << scene();

  // The application menu's Close Window, as the title bar's close button: a close request for the window.
  GVariantPtr closed(g_dbus_connection_call_sync(bus_.get(), "in.trelmark.app", "/in/trelmark/app", "org.gtk.Actions",
                                                 "Activate", g_variant_new("(sava{sv})", "close", nullptr, nullptr),
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  ASSERT_TRUE(closed);
  EXPECT_TRUE(wait_until([&] { return scene().find(mapped) == std::string::npos; })) << scene();
  EXPECT_TRUE(app_->running());

  AppProcess second(APP_EXECUTABLE, {}, {"DISPLAY"});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.stderr_text(), "");
  EXPECT_TRUE(wait_until([&] { return scene().find(mapped) != std::string::npos; })) << scene();
}

}  // namespace
}  // namespace trelmark::testing
