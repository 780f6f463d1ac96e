// Images, menus and status-bar icons made by a real WebKit page under Xvfb: every wrapper of the global API
// reaching its command, and the page's icon and menu on the session bus, clicked there by a status-bar host.
#include <gmock/gmock.h>

#include <thread>

#include "SiteSuite.h"
#include "support/sni-watcher.h"

namespace trelmark::testing {
namespace {

using nlohmann::json;

class MenuTrayInWebKit : public SiteSuite {
 protected:
};

TEST_F(MenuTrayInWebKit, EveryImageMenuAndTrayWrapperReachesItsCommand) {
  site().open(PROBE_APP, "/menus-api.html");
  auto reported = site().report("calls");
  ASSERT_TRUE(reported);
  const std::string own_id = (*reported)["ownId"];
  std::map<std::string, std::string> outcomes;
  for (const auto& call : (*reported)["calls"]) outcomes[call[0]] = call[1];

  // Everything not listed here resolves.
  const std::map<std::string, std::string> failures{
      {"Image.close again", "The resource id "},  // followed by the rid
      {"Image.fromBytes JPEG", "failed to process image: invalid signature"},
      {"Image.fromPath missing", "cannot read /nonexistent/icon.png: No such file or directory"},
      {"Image.new short", "failed to process image: 3 bytes of RGBA data do not make a 1 x 1 image"},
      {"Menu.append itself", "menu error: a submenu cannot contain itself"},
      {"TrayIcon.setMenu item", "unexpected menu item kind"},
      {"TrayIcon.removeById again", "Can't find a tray associated with this id: " + own_id},
  };
  for (const auto& [name, outcome] : outcomes) {
    auto failure = failures.find(name);
    if (failure == failures.end()) {
      EXPECT_EQ(outcome, "ok") << name;
    } else {
      EXPECT_TRUE(outcome.starts_with(failure->second)) << name << ": " << outcome;
    }
  }
  EXPECT_EQ(outcomes.size(), 61u);
}

// The session bus's main context is run while waiting, so that the watcher in this process keeps serving.
class Bus {
 public:
  Bus() {
    GError* error = nullptr;
    bus_ = test::GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (error) g_error_free(error);
  }
  GDBusConnection* get() const { return bus_.get(); }
  static void iterate() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  template <typename Condition>
  static bool wait_until(Condition condition, std::chrono::milliseconds timeout = 30s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      iterate();
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  test::GObjectPtr<GDBusConnection> bus_;
};

std::string string_property(GDBusConnection* bus, const test::SniService& item, const char* name) {
  auto value = test::sni_get_property(bus, item, name);
  return value ? g_variant_get_string(value->get(), nullptr) : "";
}

TEST_F(MenuTrayInWebKit, APageMadeIconAndMenusAreOnTheBusAndTheirClicksReachThePage) {
  Bus bus;
  ASSERT_TRUE(bus.get()) << "no session bus";
  std::vector<test::SniService> registered;
  test::SniWatcher watcher(bus.get(), [&](const test::SniService& item, bool added) {
    if (added) registered.push_back(item);
  });
  ASSERT_TRUE(Bus::wait_until([&] { return watcher.ready(); }, 10s));

  site().open(PROBE_APP, "/menus-bus.html");
  std::optional<json> ready;
  ASSERT_TRUE(Bus::wait_until([&] { return (ready = site().report("ready", 0ms)).has_value(); }));
  EXPECT_EQ((*ready)["wrapChecked"], false);
  std::optional<test::SniService> icon;
  ASSERT_TRUE(Bus::wait_until([&] {
    for (const auto& item : registered) {
      if (string_property(bus.get(), item, "Id") == "page-icon") icon = item;
    }
    return icon.has_value();
  })) << registered.size() << " items registered, none of them the page's";

  auto tooltip = test::sni_get_property(bus.get(), *icon, "ToolTip");
  ASSERT_TRUE(tooltip);
  const char* tooltip_text = nullptr;
  g_variant_get_child(tooltip->get(), 2, "&s", &tooltip_text);
  EXPECT_STREQ(tooltip_text, "Page icon");

  const std::string menu_path = string_property(bus.get(), *icon, "Menu");
  auto layout = test::sni_menu_layout(bus.get(), icon->bus_name, menu_path);
  ASSERT_TRUE(layout) << layout.error().text;
  ASSERT_EQ(layout->size(), 3u);
  EXPECT_EQ((*layout)[0].label, "Page item");
  EXPECT_EQ((*layout)[1].toggle_state, 0);
  EXPECT_TRUE((*layout)[2].submenu);

  // Chosen on the bus, each item's activation reaches its own handler in the page.
  for (auto [label, report, id] : {std::tuple{"Page item", "activated", "page-item"},
                                   {"Deep item", "activated-deep", "deep-item"}}) {
    const test::SniMenuEntry* entry = test::sni_find_entry(*layout, label);
    ASSERT_TRUE(entry) << label;
    ASSERT_TRUE(test::sni_menu_click(bus.get(), icon->bus_name, menu_path, entry->id));
    std::optional<json> activation;
    ASSERT_TRUE(Bus::wait_until([&] { return (activation = site().report(report, 0ms)).has_value(); })) << label;
    EXPECT_EQ(*activation, id);
  }

  // A check item flips when chosen, and the host is shown the new state.
  ASSERT_TRUE(test::sni_menu_click(bus.get(), icon->bus_name, menu_path, (*layout)[1].id));
  EXPECT_TRUE(Bus::wait_until([&] {
    auto now = test::sni_menu_layout(bus.get(), icon->bus_name, menu_path);
    const test::SniMenuEntry* wrap = now ? test::sni_find_entry(*now, "Wrap lines") : nullptr;
    return wrap && wrap->toggle_state == 1;
  }));

  // The page's application menu is the one the application exports; its items reach the page too.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "in.trelmark.app", "/in/trelmark/app", "org.gtk.Actions",
                                                "Activate", g_variant_new("(sava{sv})", "item-0", nullptr, nullptr),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_TRUE(reply) << (error ? error->message : "");
  g_variant_unref(reply);
  std::optional<json> from_menu_bar;
  ASSERT_TRUE(Bus::wait_until([&] { return (from_menu_bar = site().report("activated-app", 0ms)).has_value(); }));
  EXPECT_EQ(*from_menu_bar, "app-item");

  // A click on the icon reaches the page as an event of that icon.
  ASSERT_TRUE(test::sni_item_call(bus.get(), *icon, "Activate", 12, 34));
  std::optional<json> event;
  ASSERT_TRUE(Bus::wait_until([&] { return (event = site().report("icon-event", 0ms)).has_value(); }));
  EXPECT_EQ((*event)["type"], "Click");
  EXPECT_EQ((*event)["id"], "page-icon");
  EXPECT_EQ((*event)["button"], "Left");
  EXPECT_EQ((*event)["buttonState"], "Up");
  EXPECT_EQ((*event)["position"], json({{"x", 12}, {"y", 34}}));
}

}  // namespace
}  // namespace trelmark::testing
