// The built-in sets event, window, webview, app and path answering page calls in a headless application: the
// calls come through the ipc scheme from the site, as the page would send them.
#include <gmock/gmock.h>

#include "PageNames.h"
#include "bridge/AccessAuthority.h"
#include "bridge/Capability.h"
#include "config/AppContext.h"
#include "config/BuildSettings.h"
#include "support/ShellHarness.h"
#include "url/Url.h"

namespace trelmark::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using platform::headless::HeadlessWebView;
using platform::headless::HeadlessWindow;

const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;

// Answers of page calls: {"ok": value} or {"error": message}.
class CoreSets : public ShellTest {
 public:
  // Also grants the site these window commands ("set_title", ...), as a test capability would.
  void grant(std::vector<std::string> commands) { extra_ = std::move(commands); }

  // Runs the application with the steps; each step gets the application and the main window.
  void run_steps(std::vector<std::function<void(const ApplicationHandle&, HeadlessWindow&, platform::EventSink&)>> body) {
    // The handle arrives through this hook and is kept in app. The steps and call() dereference
    // app, so the hook has to have run before the first step does.
    options.start_update_task = [this](const ApplicationHandle& handle) { app = handle; };
    // The lambda takes a copy of the extra commands, so grant() must come before run_steps(); a
    // later grant() would not change this run.
    options.build_context = [extra = extra_]() -> Result<config::AppContext> {
      auto context = assemble_context();
      // Without extra grants the assembled context is used as it is, so tests that skip grant()
      // see the ordinary refusals.
      if (!context || extra.empty()) return context;
      auto site = url::Url::parse(config::build_settings().site_origin);
      auto catalog = bridge::builtin_catalog();
      auto capability = bridge::builtin_capability(site->hostname());
      // "webview:print" → "core:webview:allow-print"; a bare name is a window command.
      for (auto command : extra) {
        // "webview:create_webview_window" splits into the set "webview" and the command
        // "create_webview_window". Without a colon the set is "window" and the whole text is the
        // command.
        auto colon = command.find(':');
        std::string set = colon == std::string::npos ? "window" : command.substr(0, colon);
        command = command.substr(colon == std::string::npos ? 0 : colon + 1);
        // Commands are spelled with underscores and permissions with hyphens, so "set_title" ends
        // up as "core:window:allow-set-title".
        std::replace(command.begin(), command.end(), '_', '-');
        capability.permissions.push_back("core:" + set + ":allow-" + command);
      }
      // Resolving reads the catalog, so it has to come before the catalog is moved into the
      // authority.
      auto table = bridge::resolve_capability(catalog, capability);
      if (!table) return std::unexpected(table.error());
      context->authority = std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
      return context;
    };
    for (auto& step : body) {
      // Steps are only queued here and run later inside run(), so each lambda keeps its own copy
      // of the step. The main window is looked up and dereferenced when the step starts: a step
      // that destroys it must be the last of the body.
      steps.push_back([this, step](HeadlessPlatform& platform, platform::EventSink& sink) {
        step(*app, *platform.window("main"), sink);
      });
    }
    // This step ends the loop with 0. It does not look up the main window, so it also works after
    // that window was destroyed.
    steps.push_back([this](HeadlessPlatform&, platform::EventSink&) { app->exit(0); });
    // A fatal failure here leaves only this helper; checks that the test makes after run_steps()
    // still run.
    ASSERT_EQ(run(), 0) << captured_stderr;
  }

  // A call from the site in the main web view, answered at once by these sets.
  json call(HeadlessWindow& window, const std::string& cmd, const json& args = json::object()) {
    // The headers of a page call: the running application's invoke key, the site as origin, and
    // the two callback ids. The ids have fixed values, since the answer is taken from the response
    // itself.
    platform::HttpHeaders headers{{"Content-Type", "application/json"},
                                  {std::string(names::INVOKE_KEY_HEADER), app->invoke_key()},
                                  {"Origin", kSite},
                                  {std::string(names::CALLBACK_HEADER), "11"},
                                  {std::string(names::ERROR_HEADER), "22"}};
    // The callback writes to this local by reference, so call() suits only commands that answer
    // before request() returns. Without an answer the result is a plain string, which equals
    // neither ok() nor error().
    std::optional<platform::SchemeResponse> answer;
    window.headless_webview().request(std::string(names::IPC_SCHEME),
                                      {"POST", "ipc://localhost/" + cmd, headers, args.dump()},
                                      [&](platform::SchemeResponse response) { answer = std::move(response); });
    if (!answer) return "no answer";
    // Success is read from the response status header, not from the body. A response without that
    // header counts as an error.
    bool ok = std::any_of(answer->headers.begin(), answer->headers.end(), [](const auto& h) {
      return h.name == names::RESPONSE_STATUS_HEADER && h.value == "ok";
    });
    return json{{ok ? "ok" : "error", json::parse(answer->body)}};
  }

  // The braces passed to ok() follow the JSON library's rules: {"main"} becomes a list with one
  // string, while pairs that start with a string, such as {{"width", 300}, {"height", 200}},
  // become an object.
  static json ok(json value) { return {{"ok", std::move(value)}}; }
  static json error(const std::string& message) { return {{"error", message}}; }

  // Empty until the start hook in run_steps() has run.
  std::optional<ApplicationHandle> app;

 private:
  std::vector<std::string> extra_;
};

// The scripts evaluated from position start on. Tests note the count, act, and then look at what
// was added: with 4 noted and 7 present now, the last three come back. A start beyond the end
// gives an empty list.
std::vector<std::string> since(const HeadlessWebView& webview, std::size_t start) {
  auto all = webview.evaluated();
  return {all.begin() + static_cast<long>(std::min(start, all.size())), all.end()};
}

const json kAny = {{"kind", "Any"}};
// Builds a labelled target, by default for the main window. Any and App carry no label, so tests
// write those out directly.
json target(const std::string& kind, const std::string& label = "main") { return {{"kind", kind}, {"label", label}}; }

TEST_F(CoreSets, ListenRegistersInThePageAndOneEmissionIsOneEvaluationPerWebView) {
  run_steps({[this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink&) {
    auto& page = window.headless_webview();
    // Scripts evaluated during start-up are left out by counting from here.
    auto start = page.evaluated().size();
    // Ids are consecutive (the event set's own native listener took the first).
    auto listen = [&](const json& on, int handler) {
      return call(window, "plugin:event|listen", {{"event", "ping"}, {"target", on}, {"handler", handler}})["ok"];
    };
    // The handler numbers 7 to 9 are the page's own; the registry's ids are separate and come back
    // as the answers. If the first is n, the others are n+1 and n+2, as nothing else registers in
    // between.
    const json any = listen(kAny, 7), on_window = listen(target("Window"), 8), on_app = listen({{"kind", "App"}}, 9);
    EXPECT_EQ(on_window, any.get<int>() + 1);
    EXPECT_EQ(on_app, any.get<int>() + 2);
    auto registered = since(page, start);
    ASSERT_EQ(registered.size(), 3u);
    EXPECT_THAT(registered[0], HasSubstr(R"("handlerId":7)"));
    EXPECT_THAT(registered[1], HasSubstr(R"({"kind":"Window","label":"main"})"));

    // Counting starts anew, so the three registration scripts do not mix with the deliveries.
    start = page.evaluated().size();
    EXPECT_EQ(call(window, "plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), ok(nullptr));
    EXPECT_EQ(call(window, "plugin:event|emit_to", {{"event", "ping"}, {"target", target("AnyLabel")}}), ok(nullptr));
    EXPECT_EQ(call(window, "plugin:event|emit_to", {{"event", "ping"}, {"target", target("Webview")}}), ok(nullptr));
    // With the Any listener gone, the Window and App listeners remain. Neither hears a Webview
    // target, so the next emission evaluates no script at all.
    EXPECT_EQ(call(window, "plugin:event|unlisten", {{"event", "ping"}, {"eventId", any}}), ok(nullptr));
    EXPECT_EQ(call(window, "plugin:event|emit_to", {{"event", "ping"}, {"target", target("Webview")}}), ok(nullptr));
    auto deliveries = since(page, start);
    ASSERT_EQ(deliveries.size(), 3u) << "the last emission has no listener left";
    // Builds the end of a delivery script: ids 1, 2 and 3 give "[1,2,3]);". Both brackets are part
    // of the match, so an extra id before or after would fail it.
    auto ids = [](std::vector<json> list) { return json(list).dump() + ");"; };
    EXPECT_THAT(deliveries[0], HasSubstr(R"({ event: "ping", payload: {"n":1} }, )" + ids({any, on_window, on_app})));
    EXPECT_THAT(deliveries[1], HasSubstr("payload: null }, " + ids({any, on_window}))) << "App listeners hear only App";
    EXPECT_THAT(deliveries[2], HasSubstr(ids({any}))) << "Window listeners do not hear a Webview target";
  }});
}

TEST_F(CoreSets, EventArgumentsAreCheckedWhileRead) {
  run_steps({[this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink&) {
    const std::string rule = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
    // The shared rule text; the message in front of it names the argument and the command without
    // its "plugin:event|" prefix.
    auto before = window.headless_webview().evaluated().size();
    EXPECT_EQ(call(window, "plugin:event|listen", {{"event", "a b"}, {"target", kAny}, {"handler", 1}}),
              error("invalid args `event` for command `listen`: " + rule));
    EXPECT_EQ(call(window, "plugin:event|emit", {{"event", "a.b"}}),
              error("invalid args `event` for command `emit`: " + rule));
    EXPECT_EQ(call(window, "plugin:event|emit_to", {{"event", "x"}, {"target", {{"kind", "Nope"}}}}),
              error("invalid args `target` for command `emit_to`: unknown variant `Nope`, expected one of `Any`, "
                    "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"));
    // The empty event name and the target are both accepted here, so the missing handler is what
    // gets reported.
    EXPECT_EQ(call(window, "plugin:event|listen", {{"event", ""}, {"target", kAny}}),
              error("command listen missing required key handler"));
    // The count covers the four refused calls above: an argument error must leave no listener
    // behind and evaluate nothing in the page.
    EXPECT_EQ(window.headless_webview().evaluated().size(), before) << "nothing registered or delivered";
    EXPECT_EQ(call(window, "plugin:event|emit", {{"event", ""}}), ok(nullptr));
  }});
}

TEST_F(CoreSets, WindowEventsReachTheWindowsListenersWithTheirPayloads) {
  run_steps({[this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink& sink) {
    // Returns the new id as text, so it can be appended to the "[" that opens the id list of the
    // expected script.
    auto listen = [&](std::string_view event, json on) {
      return call(window, "plugin:event|listen", {{"event", event}, {"target", on}, {"handler", 1}})["ok"].dump();
    };
    auto resized = listen(names::EVENT_WINDOW_RESIZED, target("Window"));
    // The kind of target decides who hears a window event: this Webview target misses the resize,
    // while the Webview target for the drop further down is served.
    listen(names::EVENT_WINDOW_RESIZED, target("Webview"));  // not a window-event target
    auto theme = listen(names::EVENT_WINDOW_THEME_CHANGED, target("WebviewWindow"));
    auto dropped = listen(names::EVENT_DRAG_DROP, target("Webview"));
    listen(names::EVENT_WINDOW_FOCUS, target("Window", "other"));
    // Taken after the listeners are registered, so that only the scripts of the four events below
    // are counted.
    auto start = window.headless_webview().evaluated().size();
    sink.window_event("main", {platform::WindowEventKind::Resized, 640, 480});
    sink.window_event("main", {platform::WindowEventKind::ThemeChanged, 0, 0, 1, true});
    sink.window_event("main", {platform::WindowEventKind::Dropped, 3, 4, 1, false, {"/tmp/a.txt"}});
    // The focus listener is registered for the label "other", so this event for "main" causes no
    // script: four events, three deliveries.
    sink.window_event("main", {platform::WindowEventKind::Focused});
    auto deliveries = since(window.headless_webview(), start);
    ASSERT_EQ(deliveries.size(), 3u);
    // The JSON library sorts object keys, hence height before width although the event gives 640
    // first.
    EXPECT_THAT(deliveries[0], HasSubstr(R"("trelmark://resize", payload: {"height":480,"width":640} }, [)" + resized));
    EXPECT_THAT(deliveries[1], HasSubstr(R"(payload: "dark" }, [)" + theme));
    EXPECT_THAT(deliveries[2],
                HasSubstr(R"(payload: {"paths":["/tmp/a.txt"],"position":{"x":3,"y":4}} }, [)" + dropped));
  }});
}

TEST_F(CoreSets, ACloseRequestWaitsForThePageThatListensToIt) {
  run_steps({
      [this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink& sink) {
        // Nobody listens: the shell hides the window at once.
        EXPECT_FALSE(sink.close_requested("main"));
        // close_requested() returns false both here and when the page decides, so the window's
        // visibility is what tells the two cases apart.
        EXPECT_FALSE(window.is_visible());
        (void)window.show();
        // A forged release without a held close does nothing.
        json release = {{"event", names::EVENT_WINDOW_CLOSE_RELEASED}, {"payload", {{"label", "main"}}}};
        // The release is an ordinary event that a page can emit at any time. It may act only while
        // a close is held; otherwise this call would hide the window that was just shown again.
        EXPECT_EQ(call(window, "plugin:event|emit", release), ok(nullptr));
        EXPECT_TRUE(window.is_visible());

        // From here on a listener for the close request exists, and the next request has to be
        // held instead of hiding the window.
        call(window, "plugin:event|listen",
             {{"event", names::EVENT_WINDOW_CLOSE_REQUESTED}, {"target", target("Window")}, {"handler", 5}});
        auto start = window.headless_webview().evaluated().size();
        EXPECT_FALSE(sink.close_requested("main")) << "vetoed, to be decided by the page";
        EXPECT_TRUE(window.is_visible()) << "held for the page";
        auto deliveries = since(window.headless_webview(), start);
        ASSERT_EQ(deliveries.size(), 1u);
        // The delivered script carries the name of the release event, which the page sends back
        // once its listeners have let the close go on.
        EXPECT_THAT(deliveries[0], HasSubstr(names::EVENT_WINDOW_CLOSE_RELEASED));
        // The page's listeners let it go: the shell's own handling follows.
        EXPECT_EQ(call(window, "plugin:event|emit", release), ok(nullptr));
        EXPECT_FALSE(window.is_visible());
        // Closing the main window hides it without removing it, so it stays in the list.
        EXPECT_EQ(call(window, "plugin:window|get_all_windows"), ok({"main"}));
      },
  });
  EXPECT_LT(position("window main hide"), position("window main show"));
}

TEST_F(CoreSets, WindowQueriesFollowTheLabelRule) {
  run_steps({[this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink&) {
    // Set before the queries so that scale_factor has an answer to tell apart from 1. The inner
    // size below is still 1280 by 832.
    window.mutable_state().scale_factor = 2;
    // A missing or empty label means the calling window. Another label must match exactly, so
    // "Main" is not found. A point outside the monitor, such as x 5000 on a width of 1920, is
    // answered with null rather than an error.
    struct Case {
      std::string command;
      json args, answer;
    } cases[] = {
        {"get_all_windows", json::object(), ok({"main"})},
        {"title", json::object(), ok("Trelmark")},
        {"title", {{"label", ""}}, ok("Trelmark")},
        {"title", {{"label", "main"}}, ok("Trelmark")},
        {"title", {{"label", "Main"}}, error("window not found")},
        {"is_visible", {{"label", "nope"}}, error("window not found")},
        {"scale_factor", json::object(), ok(2.0)},
        {"inner_size", json::object(), ok({{"width", 1280}, {"height", 832}})},
        {"outer_position", json::object(), ok({{"x", 100}, {"y", 100}})},
        {"is_visible", json::object(), ok(true)},
        {"is_maximized", json::object(), ok(false)},
        {"is_enabled", json::object(), ok(true)},
        {"theme", json::object(), ok("light")},
        {"cursor_position", json::object(), ok({{"x", 12.5}, {"y", 40.25}})},
        {"monitor_from_point", {{"x", 5000}, {"y", 0}}, ok(nullptr)},
        {"primary_monitor", json::object(),
         ok({{"name", "headless"},
             {"size", {{"width", 1920}, {"height", 1080}}},
             {"position", {{"x", 0}, {"y", 0}}},
             {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1050}}}}},
             {"scaleFactor", 1.0}})},
        {"webview_size", json::object(), error("Command plugin:window|webview_size not allowed by ACL")},
        {"activity_name", json::object(), error("Command activity_name not found")},
        {"set_title", {{"value", "x"}}, error("Command plugin:window|set_title not allowed by ACL")},
    };
    // Two kinds of refusal are kept apart: a command that exists but is not granted is named with
    // its set and "not allowed by ACL", while an unknown command is "not found".
    for (const auto& c : cases) EXPECT_EQ(call(window, "plugin:window|" + c.command, c.args), c.answer) << c.command;
    // With a single monitor, the current one and the primary one must be the same answer.
    EXPECT_EQ(call(window, "plugin:window|current_monitor"), call(window, "plugin:window|primary_monitor"));
    EXPECT_EQ(call(window, "plugin:window|available_monitors")["ok"].size(), 1u);
    (void)window.hide();
    // The answer follows the window's present state. The window is shown again afterwards, so the
    // queries below start from a visible one.
    EXPECT_EQ(call(window, "plugin:window|is_visible"), ok(false));
    (void)window.show();

    // A list with one object: the main web view together with the label of the window that holds
    // it.
    EXPECT_EQ(call(window, "plugin:webview|get_all_webviews"), ok({{{"label", "main"}, {"windowLabel", "main"}}}));
    EXPECT_EQ(call(window, "plugin:webview|webview_size", {{"label", "nope"}}), error("webview not found"));
    EXPECT_EQ(call(window, "plugin:webview|webview_position"), ok({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(call(window, "plugin:webview|internal_toggle_devtools"),
              error("Command internal_toggle_devtools not found"));
  }});
}

TEST_F(CoreSets, ToggleMaximizeRespectsResizableAndMaximizable) {
  run_steps({[this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink&) {
    auto toggle = [&] { return call(window, "plugin:window|internal_toggle_maximize"); };
    EXPECT_EQ(toggle(), ok(nullptr));
    EXPECT_TRUE(window.state().maximized);
    EXPECT_EQ(toggle(), ok(nullptr));
    EXPECT_FALSE(window.state().maximized);
    // The window is not maximised at this point, so a toggle that ignored the flag would maximise
    // it and be noticed.
    window.mutable_state().maximizable = false;
    toggle();
    EXPECT_FALSE(window.state().maximized) << "may not be maximised";
    // Put back to true, so that the last case depends on resizable alone.
    window.mutable_state().maximizable = true;
    window.mutable_state().resizable = false;
    toggle();
    EXPECT_FALSE(window.state().maximized) << "not resizable: left alone";
  }});
}

TEST_F(CoreSets, UngrantedWindowCommandsActWhenATestCapabilityGrantsThem) {
  // These names extend the built-in capability; set_title, for one, is refused without such a
  // grant.
  grant({"set_title", "set_size", "set_resizable", "close", "destroy", "request_user_attention", "set_min_size",
         "set_theme"});
  run_steps({[this](const ApplicationHandle&, HeadlessWindow& window, platform::EventSink&) {
    struct Case {
      std::string command;
      json args;
    } cases[] = {
        {"set_title", {{"value", "Renamed"}}},
        {"set_size", {{"value", {{"Logical", {{"width", 300}, {"height", 200}}}}}}},
        {"set_resizable", {{"value", false}}},
        {"request_user_attention", {{"value", {{"type", "Critical"}}}}},
        {"set_min_size", {{"value", nullptr}}},
        {"set_theme", {{"value", "dark"}}},
    };
    // The commands answer null, so their effect is checked afterwards through queries and through
    // the recorded platform calls.
    for (const auto& c : cases) EXPECT_EQ(call(window, "plugin:window|" + c.command, c.args), ok(nullptr)) << c.command;
    EXPECT_EQ(call(window, "plugin:window|title"), ok("Renamed"));
    EXPECT_EQ(call(window, "plugin:window|inner_size"), ok({{"width", 300}, {"height", 200}}));
    EXPECT_EQ(call(window, "plugin:window|is_resizable"), ok(false));
    EXPECT_EQ(call(window, "plugin:window|theme"), ok("dark"));
    // The unit is the key of the value object. An unknown one fails while the arguments are read,
    // and the message lists the two that are accepted.
    EXPECT_EQ(call(window, "plugin:window|set_size", {{"value", {{"Inches", {}}}}}),
              error("invalid args `value` for command `set_size`: unknown variant `Inches`, expected `Logical` or "
                    "`Physical`"));
    // close runs the close handling (the shell hides main); destroy removes the window without asking.
    EXPECT_EQ(call(window, "plugin:window|close"), ok(nullptr));
    // The window is hidden but still exists, which lets the next step look it up and destroy it.
    EXPECT_FALSE(window.is_visible());
    EXPECT_EQ(call(window, "plugin:window|get_all_windows"), ok({"main"}));
  },
             [this](const ApplicationHandle& handle, HeadlessWindow& window, platform::EventSink&) {
               // This is the last step of the body, because a later one would dereference a main
               // window that is gone. The call is still answered.
               EXPECT_EQ(call(window, "plugin:window|destroy"), ok(nullptr));
               // Asked through the handle, since no page is left to send a query.
               EXPECT_EQ(handle.window_labels(), std::vector<std::string>{});
             }});
  // Checks that each line was recorded, without regard to order. A null minimum size is recorded
  // as "none" and the attention type in lower case.
  for (auto line : {"window main set title Renamed", "window main set size 300 200", "window main set resizable false",
                    "window main request_user_attention critical", "window main set min_size none",
                    "window main hide", "window main destroy"}) {
    EXPECT_TRUE(saw(line)) << line;
  }
}

TEST_F(CoreSets, ANewWebViewWindowIsAnnouncedAndTheWebViewCommandsReachIt) {
  // "create" has no prefix and so belongs to the window set; the others name the webview set.
  grant({"create", "webview:create_webview_window", "webview:set_webview_zoom", "webview:print",
         "webview:clear_all_browsing_data", "webview:set_webview_size", "webview:create_webview"});
  run_steps({[this](const ApplicationHandle& handle, HeadlessWindow& window, platform::EventSink&) {
    // Both listeners are registered for the window "main", yet they must hear of the window
    // "second": creation is announced without regard to the listener's target.
    for (auto name : {names::EVENT_WINDOW_CREATED, names::EVENT_WEBVIEW_CREATED}) {
      call(window, "plugin:event|listen", {{"event", name}, {"target", target("Window")}, {"handler", 1}});
    }
    auto start = window.headless_webview().evaluated().size();
    EXPECT_EQ(call(window, "plugin:webview|create_webview_window",
                   {{"options", {{"label", "second"}, {"url", "/other.html"}, {"width", 400}, {"height", 300}}}}),
              ok(nullptr));
    // Window labels are shared by both ways of creating a window, so the label taken through the
    // webview set is refused here.
    EXPECT_EQ(call(window, "plugin:window|create", {{"options", {{"label", "second"}}}}),
              error("a window with label `second` already exists"));
    EXPECT_EQ(handle.window_labels(), (std::vector<std::string>{"main", "second"}));
    auto* second = handle.window("second");
    // Stops the step before a null window is dereferenced.
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->webview().url(), kSite + "/other.html") << "resolved against the caller's page";
    auto deliveries = since(window.headless_webview(), start);
    // One script each for the new window and its web view. The refused second creation lies within
    // the counted range and must add none.
    ASSERT_EQ(deliveries.size(), 2u) << "listeners of any target hear of new windows and web views";
    EXPECT_THAT(deliveries[0], HasSubstr(R"(payload: {"label":"second"})"));
    // Without a label the command acts on the calling web view, "main"; the size command names
    // "second" and must leave the main window alone.
    for (auto [command, args] : {std::pair{"set_webview_zoom", json{{"value", 1.5}}}, {"print", json::object()},
                                 {"clear_all_browsing_data", json::object()},
                                 {"set_webview_size", json{{"label", "second"},
                                                           {"value", {{"Physical", {{"width", 500}, {"height", 200}}}}}}}}) {
      EXPECT_EQ(call(window, std::string("plugin:webview|") + command, args), ok(nullptr)) << command;
    }
    // The command is granted, so the refusal comes from the command itself and not from the
    // permission check.
    EXPECT_EQ(call(window, "plugin:webview|create_webview", {{"windowLabel", "main"}, {"options", json::object()}}),
              error("a window holds exactly one web view here: use create_webview_window"));
    // A window holds one web view, so sizing the web view sizes its window: the record below has
    // "window second set size 500 200".
    EXPECT_EQ(call(window, "plugin:webview|webview_size", {{"label", "second"}}),
              ok({{"width", 500}, {"height", 200}}));
  }});
  // The zoom factor is recorded with six decimals, so 1.5 appears as 1.500000.
  for (auto line : {"window second create", "webview main zoom 1.500000", "webview main print",
                    "webview main clear_browsing_data", "window second set size 500 200"}) {
    EXPECT_TRUE(saw(line)) << line;
  }
}

TEST_F(CoreSets, AppAndPathAnswers) {
  run_steps({[this](const ApplicationHandle& handle, HeadlessWindow& window, platform::EventSink&) {
    // Version and identifier are compared with the running application's own configuration, so the
    // table does not need changing when they do.
    const auto& config = handle.context().config;
    // Directory 11 is the resource folder, where "/x/../y" becomes "_root_/x/_up_/y" and stays
    // below it; directory 13 simply appends "a/b". Code 23 is valid without a folder and 99 is no
    // code, yet both give "unknown path". Where a path has no parent, extension or basename, the
    // page gets an error text. A null ext counts as none given.
    struct Case {
      std::string cmd;
      json args, answer;
    } cases[] = {
        {"plugin:app|name", json::object(), ok("Trelmark")},
        {"plugin:app|version", json::object(), ok(config.version)},
        {"plugin:app|identifier", json::object(), ok(config.identifier)},
        {"plugin:app|" + std::string(names::APP_VERSION_COMMAND), json::object(), ok(TRELMARK_PROJECT_VERSION)},
        {"plugin:app|bundle_type", json::object(), ok(nullptr)},
        {"plugin:app|supports_multiple_windows", json::object(), ok(true)},
        {"plugin:app|register_listener", json::object(), error("Command register_listener not found")},
        {"plugin:app|app_hide", json::object(), error("Command plugin:app|app_hide not allowed by ACL")},
        {"plugin:path|resolve_directory", {{"directory", 21}}, ok("/home/user")},
        {"plugin:path|resolve_directory", {{"directory", 13}, {"path", "a/b"}}, ok("/home/user/.config/in.trelmark.app/a/b")},
        {"plugin:path|resolve_directory", {{"directory", 11}, {"path", "/x/../y"}}, ok("/opt/trelmark/_root_/x/_up_/y")},
        {"plugin:path|resolve_directory", {{"directory", 23}}, error("unknown path")},
        {"plugin:path|resolve_directory", {{"directory", 99}}, error("unknown path")},
        {"plugin:path|resolve", {{"paths", {"/a", "b", "../c"}}}, ok("/a/c")},
        {"plugin:path|normalize", {{"path", "a/./b/../c"}}, ok("a/c")},
        {"plugin:path|join", {{"paths", {"a", "b"}}}, ok("a/b")},
        {"plugin:path|dirname", {{"path", "/"}}, error("path does not have a parent")},
        {"plugin:path|extname", {{"path", "/a/b"}}, error("path does not have an extension")},
        {"plugin:path|basename", {{"path", "/a/.."}}, error("path does not have a basename")},
        {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, ok("b")},
        {"plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}, ok("b.txt")},
        {"plugin:path|is_absolute", {{"path", "a"}}, ok(false)},
        {"plugin:path|join", {{"paths", "a"}}, error("invalid args `paths` for command `join`: invalid type: string "
                                                     "\"a\", expected a sequence")},
    };
    // Several rows share a command, so the arguments are printed as well.
    for (const auto& c : cases) EXPECT_EQ(call(window, c.cmd, c.args), c.answer) << c.cmd << " " << c.args;
  }});
}

TEST_F(CoreSets, TheDefaultWindowIconIsAnImageOfTheCallersTable) {
  // Other sets can be granted too: the first entry becomes "core:app:allow-default-window-icon".
  grant({"app:default_window_icon", "image:size"});
  run_steps({[this](const ApplicationHandle& handle, HeadlessWindow& window, platform::EventSink&) {
    auto rid = call(window, "plugin:app|default_window_icon");
    // The answer is a resource id, not the image. It must be a number before it is passed on.
    ASSERT_TRUE(rid.contains("ok") && rid["ok"].is_number()) << rid;
    const auto& icon = handle.context().default_window_icon;
    // A second, separate call finds the image by that id, so the entry has to outlive the call
    // that created it.
    EXPECT_EQ(call(window, "plugin:image|size", {{"rid", rid["ok"]}}),
              ok({{"width", icon.width}, {"height", icon.height}}));
  }});
}

}  // namespace
}  // namespace trelmark::testing
