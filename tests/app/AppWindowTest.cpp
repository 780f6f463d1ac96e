// The application as a real process under Xvfb with a private D-Bus session.
// gtest first: Xlib defines macros (None, Bool, Status) that gtest's own names would otherwise meet.
#include <gmock/gmock.h>

#include <array>
#include <memory>
#include <thread>

#include "support/AppProcess.h"
#include "support/sni-watcher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace trelmark::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// The test process's own X connection, to look at the application's windows as a window manager would.
class XDisplay {
 public:
  XDisplay() : display_(XOpenDisplay(nullptr)) {
    // Windows come and go while we look at them; a request about one that just went is not a failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XDisplay() {
    if (display_) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

  // The top-level window of process `pid` named `title`, if it exists. GDK also names its small, never mapped
  // group-leader window after the application, so the largest one is taken.
  // Under a window manager the top-level windows sit inside its frames, one level down.
  Window find(pid_t pid, const std::string& title) const {
    Window found = 0;
    long found_area = 0;
    find_in(DefaultRootWindow(display_), pid, title, 1, found, found_area);
    return found;
  }

  void find_in(Window under, pid_t pid, const std::string& title, int depth, Window& found, long& found_area) const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, under, &root, &parent, &children, &count)) return;
    Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    for (unsigned i = 0; i < count; ++i) {
      if (depth > 0) find_in(children[i], pid, title, depth - 1, found, found_area);
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (pid_atom && XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                         &items, &after, &data) == Success && data) {
        bool same = items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
        XFree(data);
        char* name = nullptr;
        if (same && XFetchName(display_, children[i], &name) && name) {
          XWindowAttributes attributes{};
          XGetWindowAttributes(display_, children[i], &attributes);
          long area = static_cast<long>(attributes.width) * attributes.height;
          if (title == name && area > found_area) found = children[i], found_area = area;
          XFree(name);
        }
      }
    }
    if (children) XFree(children);
  }

  bool viewable(Window window) const {
    XWindowAttributes attributes{};
    XSync(display_, False);
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // Position on the screen and size.
  std::array<int, 4> geometry(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
  }

  // Asks the window to close, as a window manager's close button does.
  void request_close(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  bool has_focus(Window window) const {
    Window focus = 0;
    int revert = 0;
    XSync(display_, False);
    XGetInputFocus(display_, &focus, &revert);
    // The focus may sit on a child of the top-level window.
    for (Window w = focus; w && w != PointerRoot; ) {
      if (w == window) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == root) break;
      w = parent;
    }
    return false;
  }

 private:
  Display* display_;
};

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
  Window window = 0;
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
  bool running() const {
    Atom check = XInternAtom(x_.get(), "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XSync(x_.get(), False);
    bool found = XGetWindowProperty(x_.get(), DefaultRootWindow(x_.get()), check, 0, 1, False, XA_WINDOW, &type,
                                    &format, &items, &after, &data) == Success && data && items == 1;
    if (data) XFree(data);
    return found;
  }
  Window active() const {
    Atom active = XInternAtom(x_.get(), "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XSync(x_.get(), False);
    Window window = 0;
    if (XGetWindowProperty(x_.get(), DefaultRootWindow(x_.get()), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) == Success && data && items == 1) {
      window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return window;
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
