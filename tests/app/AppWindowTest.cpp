// The application as a real process under Xvfb with a private D-Bus session.
// gtest first: Xlib defines macros (None, Bool, Status) that gtest's own names would otherwise meet.
#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <thread>

#include "support/AppProcess.h"
#include "support/XDisplay.h"
#include "support/sni-watcher.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace trelmark::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class App : public ::testing::Test {
 protected:
  // Starts the application and waits for its main window to be shown.
  void start() {
    app = std::make_unique<AppProcess>(APP_EXECUTABLE);
    ASSERT_TRUE(wait_until([&] {
      window = x.find(app->pid(), "Trelmark");
      return window && x.viewable(window);
    })) << "the main window never appeared; stderr: " << app->stderr_text();
  }

  XDisplay x;
  std::unique_ptr<AppProcess> app;
  XWindow window = 0;
};

TEST_F(App, TheMainWindowIsCentredAt1280By832WithAMinimumOf800By600) {
  ASSERT_NE(x.get(), nullptr);
  start();
  Screen* screen = DefaultScreenOfDisplay(x.get());
  auto [left, top, width, height] = x.geometry(window);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 832);
  EXPECT_EQ(left, (WidthOfScreen(screen) - 1280) / 2);
  EXPECT_EQ(top, (HeightOfScreen(screen) - 832) / 2);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x.get(), window, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 800);
  EXPECT_EQ(hints.min_height, 600);
}

TEST_F(App, ClosingHidesTheWindowAndASecondLaunchShowsAndFocusesIt) {
  start();
  x.request_close(window);
  ASSERT_TRUE(wait_until([&] { return !x.viewable(window); })) << "the window was not hidden";
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app->running()) << "closing the window ended the process";
  EXPECT_EQ(x.find(app->pid(), "Trelmark"), window) << "the window was destroyed, not hidden";

  AppProcess second(APP_EXECUTABLE);
  EXPECT_EQ(second.wait_exit(), 0) << second.stderr_text();
  // It leaves the bus as it should: nothing on standard error.
  EXPECT_EQ(second.stderr_text(), "");
  EXPECT_TRUE(wait_until([&] { return x.viewable(window); })) << "the second launch did not bring the window back";
  EXPECT_TRUE(wait_until([&] { return x.has_focus(window); })) << "the window came back without focus";
  EXPECT_TRUE(app->running());
}

TEST_F(App, TheStatusItemIsOnTheBusAndItsQuitItemEndsWithStatusZero) {
  GError* error = nullptr;
  auto bus = test::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  ASSERT_TRUE(bus) << (error ? error->message : "no session bus");
  std::vector<test::SniService> registered;
  test::SniWatcher watcher(bus.get(), [&](const test::SniService& item, bool added) {
    if (added) registered.push_back(item);
  });
  auto iterate = [] { while (g_main_context_iteration(nullptr, FALSE)) {} };
  ASSERT_TRUE(wait_until([&] { return watcher.ready(); }, 10s, iterate));

  start();
  ASSERT_TRUE(wait_until([&] { return !registered.empty(); }, 20s, iterate)) << "the status item never registered";
  const auto& item = registered.front();

  auto tooltip = test::sni_get_property(bus.get(), item, "ToolTip");
  ASSERT_TRUE(tooltip) << tooltip.error().text;
  const char* title = nullptr;
  g_variant_get_child(tooltip->get(), 2, "&s", &title);
  EXPECT_STREQ(title, "Trelmark");

  auto menu_path = test::sni_get_property(bus.get(), item, "Menu");
  ASSERT_TRUE(menu_path);
  std::string path = g_variant_get_string(menu_path->get(), nullptr);
  auto layout = test::sni_menu_layout(bus.get(), item.bus_name, path);
  ASSERT_TRUE(layout) << layout.error().text;
  ASSERT_EQ(layout->size(), 2u);
  EXPECT_EQ((*layout)[0].label, "Open Trelmark");
  EXPECT_EQ((*layout)[1].label, "Quit Trelmark");

  ASSERT_TRUE(test::sni_menu_click(bus.get(), item.bus_name, path, (*layout)[1].id));
  EXPECT_EQ(app->wait_exit(), 0) << app->stderr_text();
}

TEST_F(App, TheApplicationMenusQuitEndsWithStatusZero) {
  start();
  GError* error = nullptr;
  auto bus = test::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  ASSERT_TRUE(bus);
  auto reply = g_dbus_connection_call_sync(bus.get(), "in.trelmark.app", "/in/trelmark/app", "org.gtk.Actions",
                                           "Activate", g_variant_new("(sava{sv})", "quit", nullptr, nullptr), nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_TRUE(reply) << (error ? error->message : "");
  g_variant_unref(reply);
  EXPECT_EQ(app->wait_exit(), 0) << app->stderr_text();
}

// A window manager (openbox, from the set-up packages) for the tests that need one: it minimises and restores
// windows and decides which one is active, as a desktop's does.
class WindowManager {
 public:
  explicit WindowManager(const XDisplay& x) : x_(x) {
    process_ = std::make_unique<AppProcess>("/usr/bin/openbox", std::vector<std::string>{"--sm-disable"});
  }
  // True once the manager has announced itself on the root window.
  bool running() const { return x_.property_items(x_.root(), "_NET_SUPPORTING_WM_CHECK").size() == 1; }
  XWindow active() const {
    auto active = x_.property_items(x_.root(), "_NET_ACTIVE_WINDOW");
    return active.size() == 1 ? active[0] : 0;
  }
  std::string output() const { return process_->stderr_text(); }

 private:
  const XDisplay& x_;
  std::unique_ptr<AppProcess> process_;
};

// Under a window manager, reopening a minimised main window restores it and brings it to the front at once,
// though the manager reports the restore only later.
TEST_F(App, ReopeningAMinimisedWindowRestoresItAndBringsItToTheFront) {
  WindowManager manager(x);
  ASSERT_TRUE(wait_until([&] { return manager.running(); })) << "openbox did not start: " << manager.output();
  start();
  // The window manager puts its frame around the window: the client window is now a child of the frame.
  ASSERT_TRUE(wait_until([&] { return manager.active() == window; })) << "the new window was not made active";

  ASSERT_TRUE(XIconifyWindow(x.get(), window, DefaultScreen(x.get())));
  XFlush(x.get());
  ASSERT_TRUE(wait_until([&] { return !x.viewable(window); })) << "the window was not minimised";
  ASSERT_TRUE(wait_until([&] { return manager.active() != window; })) << "the minimised window stayed active";

  AppProcess second(APP_EXECUTABLE);
  EXPECT_EQ(second.wait_exit(), 0) << second.stderr_text();
  EXPECT_TRUE(wait_until([&] { return x.viewable(window); })) << "the window was not restored";
  EXPECT_TRUE(wait_until([&] { return manager.active() == window && x.has_focus(window); }))
      << "the restored window was not brought to the front";
  EXPECT_TRUE(app->running());
  EXPECT_EQ(app->stderr_text(), "");
}

TEST(AppWithoutDisplay, EndsWithStatus101AndSaysWhy) {
  AppProcess app(APP_EXECUTABLE, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(app.wait_exit(), 101);
  EXPECT_THAT(app.stderr_text(), HasSubstr("error while building Trelmark: cannot open display"));
}

}  // namespace
}  // namespace trelmark::testing
