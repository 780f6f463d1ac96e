// The built-in command sets from a real page: events between pages and from the native side, a close request that
// the page holds or lets go, and the window, web-view, app and path namespaces answering with the real window's
// values.
#include <gmock/gmock.h>

#include "PageNames.h"
#include "SiteSuite.h"

namespace trelmark::testing {
namespace {

using nlohmann::json;

// Runs pages that call the built-in commands themselves and compares the JSON they report with
// expected values. Each test gets its report through page_report, which opens the page first, and
// checks the optional before reading from it. Promise outcomes are compared whole with the objects
// that resolved and rejected build, so a different value or error wording fails. Where a value may
// vary between machines or builds, only the outcome's state is checked, or the value is compared
// with another one from the same report.
json resolved(json value) { return {{"state", "resolved"}, {"value", std::move(value)}}; }
// The reason is matched as a complete string, not as a part of it.
json rejected(const std::string& reason) { return {{"state", "rejected"}, {"reason", reason}}; }

class CoreSetsInWebKit : public SiteSuite {
 protected:
  // Each call starts the application on the page anew, so a test that loops over pages gets a
  // separate run for each. The result is empty when no report came.
  static std::optional<json> page_report(const std::string& page, const std::string& name) {
    site().open(PROBE_APP, page);
    return site().report(name);
  }
};

TEST_F(CoreSetsInWebKit, EventsGoFromPageToPageAndFromTheNativeSide) {
  auto events = page_report("/events.html", "events");
  ASSERT_TRUE(events);
  EXPECT_EQ((*events)["emitted"], resolved(nullptr));
  const json& heard = (*events)["heard"];
  // This has to stop the test on failure: heard is const, and indexing a const json array past its
  // end is undefined.
  ASSERT_EQ(heard.size(), 4u) << heard;
  // One emission to all three, in registration order with consecutive ids; after unlisten, an emission to the
  // label reaches the remaining Any listener and not the App one.
  EXPECT_EQ(heard[0]["which"], "first");
  EXPECT_EQ(heard[1]["which"], "second");
  // Whole-object equality: this entry may carry no id or payload, unlike the other three.
  EXPECT_EQ(heard[2], json({{"which", "app"}}));
  // Only the difference is fixed, not the numbers: if the first id is 5, the second must be 6.
  EXPECT_EQ(heard[1]["id"].get<int>(), heard[0]["id"].get<int>() + 1);
  EXPECT_EQ(heard[0]["payload"], json({{"n", 1}}));
  // The id stays with the listener and not the emission: the second listener reports the same id
  // as in heard[1], with the new payload.
  EXPECT_EQ(heard[3], json({{"which", "second"}, {"id", heard[1]["id"]}, {"payload", {{"n", 2}}}}));
  EXPECT_EQ((*events)["nativeCall"], resolved(nullptr));
  // Exactly one event, whose payload is an object; its non-ASCII letter must arrive unchanged.
  EXPECT_EQ((*events)["native"], json::array({{{"hello", "wörld"}}}));
  EXPECT_EQ((*events)["onces"], 1);
  EXPECT_EQ((*events)["badName"],
            rejected("invalid args `event` for command `emit`: Event name must include only alphanumeric characters, "
                     "`-`, `/`, `:` and `_`."));
  // Only the refusal is fixed here, not its wording.
  EXPECT_EQ((*events)["badTarget"]["state"], "rejected");
}

TEST_F(CoreSetsInWebKit, ACloseRequestReachesThePageWhichMayHoldIt) {
  for (auto [page, visible] : {std::pair{"/close.html?hold", true}, {"/close.html", false}}) {
    SCOPED_TRACE(page);
    auto close = page_report(page, "close");
    ASSERT_TRUE(close);
    // The page is told exactly once in both runs; holding the request changes only what happens to
    // the window afterwards.
    EXPECT_EQ((*close)["told"], json::array({names::EVENT_WINDOW_CLOSE_REQUESTED}));
    EXPECT_EQ((*close)["visibleBefore"], true);
    EXPECT_EQ((*close)["visible"], visible) << "held: still shown; let go: hidden by the shell";
  }
}

TEST_F(CoreSetsInWebKit, WindowWebviewAppAndPathNamespacesAnswerFromTheRealWindow) {
  auto window = page_report("/window.html", "window");
  ASSERT_TRUE(window);
  const json& queries = (*window)["queries"];
  const json& page = (*window)["page"];
  // The native answer is checked against what the page measured itself, so no scale or size is
  // written into the test.
  EXPECT_EQ(queries["scaleFactor"], resolved(page["dpr"]));
  EXPECT_EQ(queries["innerSize"], resolved(page["inner"])) << "the web view fills the window's content";
  EXPECT_EQ(queries["title"], resolved("Trelmark"));
  EXPECT_EQ(queries["isVisible"], resolved(true));
  EXPECT_EQ(queries["isMinimized"], resolved(false));
  EXPECT_EQ(queries["isFullscreen"], resolved(false));
  EXPECT_EQ(queries["isResizable"], resolved(true));
  EXPECT_EQ(queries["isEnabled"], resolved(true));
  EXPECT_EQ(queries["isDecorated"], resolved(true));
  EXPECT_EQ(queries["isAlwaysOnTop"], resolved(false));
  EXPECT_EQ(queries["theme"]["state"], "resolved");
  for (auto name : {"innerPosition", "outerPosition", "outerSize"}) {
    EXPECT_EQ(queries[name]["state"], "resolved") << name;
  }
  // Not an equality: window decorations may make the outer width larger, and without any at the
  // sides the two are equal.
  EXPECT_GE(queries["outerSize"]["value"]["width"], queries["innerSize"]["value"]["width"]);
  EXPECT_EQ((*window)["windows"], json::array({"main"}));
  // The single entry is required before [0] is read, and it then serves as the reference for the
  // primary, current and fromPoint lookups.
  ASSERT_EQ((*window)["available"].size(), 1u);
  const json& monitor = (*window)["available"][0];
  EXPECT_EQ(monitor["size"], page["screen"]) << "the one Xvfb screen";
  EXPECT_EQ(monitor["position"], json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ((*window)["primary"], monitor);
  EXPECT_EQ((*window)["current"], monitor);
  EXPECT_EQ((*window)["fromPoint"], monitor);
  // A lookup that finds no monitor gives a plain null and not an error.
  EXPECT_EQ((*window)["nowhere"], nullptr);
  EXPECT_EQ((*window)["cursor"]["state"], "resolved");
  EXPECT_TRUE((*window)["cursor"]["value"]["x"].is_number());
  EXPECT_EQ((*window)["toggle"], resolved(nullptr));
  // Two different refusals: this command does not exist, while set_title on the next line is known
  // but denied by the access check.
  EXPECT_EQ((*window)["activity"], rejected("Command activity_name not found"));
  EXPECT_EQ((*window)["refused"], rejected("Command plugin:window|set_title not allowed by ACL"));

  EXPECT_EQ((*window)["webviews"], json::array({{{"label", "main"}, {"window", "main"}}}));
  // Position zero together with the page's inner size means that the web view covers the whole
  // content area.
  EXPECT_EQ((*window)["webviewPosition"], resolved({{"x", 0}, {"y", 0}}));
  EXPECT_EQ((*window)["webviewSize"], resolved(page["inner"]));
  EXPECT_EQ((*window)["webviewRefused"], rejected("Command plugin:webview|set_webview_zoom not allowed by ACL"));

  const json& app = (*window)["app"];
  EXPECT_EQ(app["name"], resolved("Trelmark"));
  // The version's value is left open, so a new release number does not break the test.
  EXPECT_EQ(app["version"]["state"], "resolved");
  EXPECT_EQ(app["identifier"], resolved("in.trelmark.app"));
  EXPECT_EQ(app["framework"]["state"], "resolved");
  EXPECT_EQ(app["bundleType"], resolved(nullptr));
  EXPECT_EQ(app["multiple"], resolved(true));
  EXPECT_EQ(app["hide"], rejected("Command plugin:app|app_hide not allowed by ACL"));

  const json& path = (*window)["path"];
  // The home folder comes from the report and is the base for the paths below: with /tmp/h,
  // appConfig must be /tmp/h/.config/in.trelmark.app.
  const std::string home = path["home"]["value"];
  EXPECT_EQ(path["home"]["state"], "resolved");
  EXPECT_EQ(path["appConfig"], resolved(home + "/.config/in.trelmark.app"));
  EXPECT_EQ(path["appLog"], resolved(home + "/.local/share/in.trelmark.app/logs"));
  EXPECT_EQ(path["executable"], resolved(home + "/.local/bin"));
  EXPECT_EQ(path["template"]["state"], "rejected") << "no templates folder in the private home: unknown path";
  // Only the ending is fixed, because the leading folders depend on where the application runs.
  EXPECT_THAT(path["resource"]["value"].get<std::string>(), ::testing::EndsWith("/_up_/icons/a.png"));
  EXPECT_EQ(path["join"], resolved("a/c"));
  EXPECT_EQ(path["resolve"], resolved("/x/y"));
  EXPECT_EQ(path["normalize"], resolved("/a"));
  EXPECT_EQ(path["dirname"], resolved("/a"));
  // Asking for a parent where there is none is an error, not an empty string.
  EXPECT_EQ(path["rootParent"], rejected("path does not have a parent"));
  EXPECT_EQ(path["basename"], resolved("b"));
  EXPECT_EQ(path["extname"], resolved("txt"));
  EXPECT_EQ(path["isAbsolute"], resolved(true));
  // The separator and delimiter are plain strings in the report, so they are compared without
  // resolved().
  EXPECT_EQ(path["sep"], "/");
  EXPECT_EQ(path["delimiter"], ":");
}

}  // namespace
}  // namespace trelmark::testing
