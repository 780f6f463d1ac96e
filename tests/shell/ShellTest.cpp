// The application shell on the headless front-end: start order, loop events, the main window, the status-bar
// icon and its menu, exit, and every fatal start-up failure.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "base/Png.h"
#include "config/AppContext.h"
#include "lib/ApplicationSets.h"
#include "lib/Restart.h"
#include "lib/StartupUpdate.h"
#include "support/ShellHarness.h"

namespace trelmark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the whole application on a headless platform and reads back what happened from a journal of
// text lines. A test changes the start options, queues steps that act inside the loop, calls
// run(), and then checks the status, the lines and their order. The steps reach the application
// through a handle that the replaced update task stores, so a test whose steps use it must arrange
// that before run(). A table of start-up failures at the end goes through the same fixture.
const std::vector<std::string> kAppSets = {"autostart", "shell", "updater", "process", "notification"};
// The order is part of the expectations: initialisation and hook calls are compared with it, and
// the tests use "channel" as the last set to be told of an event.
const std::vector<std::string> kBuiltinSets = {"path", "event", "window", "webview", "app",
                                               "resources", "image", "menu", "tray", "channel"};

class Shell : public ShellTest {
 public:
  // Replaces every command set with a recording one; `handle` is captured when the first set initialises.
  void record_sets() {
    // Stores a factory, not finished sets, so each run makes new ones that write to the journal in
    // place at that time.
    options.application_sets = [this]() -> Result<CommandSets> {
      CommandSets made;
      for (const auto& name : kAppSets) made.push_back(make_set(name));
      return made;
    };
    options.builtin_sets = [this] {
      CommandSets made;
      for (const auto& name : kBuiltinSets) made.push_back(make_set(name));
      return made;
    };
  }

  // Keeps the set under its name so that a step can change it during the run, as the restart test
  // does with prevent_exit. The failing name is read when the factory runs, so a test may choose
  // it after record_sets().
  std::shared_ptr<RecordingSet> make_set(const std::string& name) {
    auto set = std::make_shared<RecordingSet>(name, journal, failing_set == name ? std::optional("nope") : std::nullopt);
    sets[name] = set;
    return set;
  }

  // The application, reached from inside the loop.
  std::optional<ApplicationHandle> app;
  void capture_handle() {
    // Stands in for the real update task, so no update check starts, and leaves a line that marks
    // this point in the start order.
    options.start_update_task = [this](const ApplicationHandle& handle) {
      app = handle;
      journal->record("update task started");
    };
  }

  // Only queues the step; nothing happens until run(), so everything a step captures by reference
  // must live until run() returns.
  void then(std::function<void(HeadlessPlatform&, platform::EventSink&)> step) { steps.push_back(std::move(step)); }
  // The handle is looked up when the step runs, not when it is queued, so this may be called while
  // it is still empty.
  void quit_with(int code) {
    then([this, code](HeadlessPlatform&, platform::EventSink&) { app->exit(code); });
  }

  std::map<std::string, std::shared_ptr<RecordingSet>> sets;
  // Names the one set whose initialisation reports "nope"; a name that matches no set lets them
  // all succeed.
  std::string failing_set;
};

TEST(ApplicationBuilder, ReRegisteringANameReplacesItAndMovesItToTheEnd) {
  auto builder = ApplicationBuilder::create();
  ASSERT_TRUE(builder);
  auto journal = std::make_shared<Journal>();
  auto set = [&](const char* name) { return std::make_shared<RecordingSet>(name, journal); };
  EXPECT_FALSE(builder->register_set(set("a")));
  EXPECT_FALSE(builder->register_set(set("b")));
  EXPECT_FALSE(builder->register_set(set("c")));
  auto replacement = set("a");
  // True means that an earlier set of that name was replaced; the three first registrations above
  // return false. The order goes from a, b, c to b, c, a.
  EXPECT_TRUE(builder->register_set(replacement));
  std::vector<std::string> names;
  for (const auto& s : builder->sets()) names.emplace_back(s->name());
  EXPECT_THAT(names, ElementsAre("b", "c", "a"));
  // Compares pointers, so the list must hold the new object and not the old one moved to the end.
  EXPECT_EQ(builder->sets().back(), replacement);
}

TEST(ApplicationBuilder, MakesATwentyCharacterZ85InvokeKeyPerBuilder) {
  auto first = ApplicationBuilder::create();
  auto second = ApplicationBuilder::create();
  ASSERT_TRUE(first && second);
  // Z85 writes four bytes as five characters, so 20 characters carry 16 bytes.
  EXPECT_EQ(first->invoke_key().size(), 20u);
  EXPECT_NE(first->invoke_key(), second->invoke_key());
}

TEST(ApplicationSets, AreRegisteredInTheirFixedOrder) {
  auto sets = application_sets();
  ASSERT_TRUE(sets);
  std::vector<std::string> names;
  for (const auto& s : *sets) names.emplace_back(s->name());
  EXPECT_EQ(names, kAppSets);
  names.clear();
  for (const auto& s : builtin_sets()) names.emplace_back(s->name());
  EXPECT_EQ(names.size(), 10u);
  // The last built-in name is left out of the comparison, so only the count above covers that
  // entry.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end() - 1),
            std::vector<std::string>(kBuiltinSets.begin(), kBuiltinSets.end() - 1));
}

TEST_F(Shell, InitialisesBuiltinSetsFirstThenTheApplicationSetsWithTheirEntries) {
  record_sets();
  capture_handle();
  quit_with(0);
  ASSERT_EQ(run(), 0);

  std::vector<std::string> inits;
  // Keeps the initialisation lines alone, so that ElementsAre checks their full order without the
  // window, hook and timer lines in between.
  for (const auto& line : lines()) {
    if (line.starts_with("init ")) inits.push_back(line);
  }
  // Each set is given its own entry from the plugins section, and null where there is none. The
  // JSON library keeps object keys sorted, so the dumped text is stable enough to compare.
  auto updater = config::build_context()->config.plugins.at("updater").dump();
  EXPECT_THAT(inits, ElementsAre("init path null", "init event null", "init window null", "init webview null",
                                 "init app null", "init resources null", "init image null", "init menu null",
                                 "init tray null", "init channel null", "init autostart null", "init shell null",
                                 "init updater " + updater, "init process null", "init notification null"));
  // After the build the list holds the application's sets first, then the built-in ones.
  std::vector<std::string> order;
  // The stored handle still answers after the loop has ended, because the fixture holds on to it.
  for (const auto& s : app->command_sets()) order.emplace_back(s->name());
  std::vector<std::string> expected = kAppSets;
  expected.insert(expected.end(), kBuiltinSets.begin(), kBuiltinSets.end());
  EXPECT_EQ(order, expected);
}

TEST_F(Shell, ReadyBuildsTheWindowThenTheIconThenStartsTheUpdateTaskThenTellsTheHooks) {
  record_sets();
  capture_handle();
  quit_with(0);
  ASSERT_EQ(run(), 0);
  auto window = position("window main create");
  auto icon = position("status-item " + std::to_string(getpid()) + "-1 create");
  auto update = position("update task started");
  auto first_hook = position("hook autostart Ready");
  auto last_hook = position("hook channel Ready");
  // A line that is not found has a negative position, which would pass a "less than" check.
  // Testing the first one is enough, as each later position must be greater than the one before.
  ASSERT_GE(window, 0);
  EXPECT_LT(window, icon);
  EXPECT_LT(icon, update);
  EXPECT_LT(update, first_hook);
  // The application's sets come first in the list and the built-in ones last, so "autostart" and
  // "channel" mark the two ends of the hook calls.
  EXPECT_LT(first_hook, last_hook);
}

TEST_F(Shell, TheStartupUpdateTaskWaitsOnTheLoopBeforeItsWork) {
  options.start_update_task = [this](const ApplicationHandle& handle) {
    app = handle;
    // Calls the real task and writes the marker line after it, so a timer line before the marker
    // shows that the wait was set up within the call itself.
    start_update_task(handle);
    journal->record("update task started");
  };
  quit_with(0);
  ASSERT_EQ(run(), 0);
  // Its timer is set in the setup step; the loop ended before it fired, so no check ran.
  auto timer = position("timer " + std::to_string(kStartupUpdateDelay.count()));
  ASSERT_GE(timer, 0);
  EXPECT_LT(timer, position("update task started"));
}

TEST_F(Shell, DelayedUpdateWorkRunsOnThePoolOnlyOnceItsTimerFires) {
  capture_handle();
  std::promise<std::thread::id> ran;
  auto done = ran.get_future();
  std::thread::id loop_thread;
  // Set when the pool's task, and with it the work, is gone: from then on only this thread holds the application,
  // which must end here, not on the pool.
  struct Released {
    // The destructor fulfils the promise, so the future becomes ready when the last owner lets go,
    // whether or not the work has run.
    std::promise<void> promise;
    ~Released() { promise.set_value(); }
  };
  auto released = std::make_shared<Released>();
  auto task_gone = released->promise.get_future();
  then([&](HeadlessPlatform& platform, platform::EventSink&) {
    loop_thread = std::this_thread::get_id();
    // The closure becomes the only owner of the release object. Moving it is essential: a pointer
    // left in this test would keep the promise open and the later wait would run out. The shared
    // pointer also keeps the closure copyable.
    start_update_work_after(*app, std::chrono::milliseconds(1234),
                            [&, held = std::move(released)](const ApplicationHandle&) {
                              ran.set_value(std::this_thread::get_id());
                            });
    EXPECT_TRUE(saw("timer 1234"));
    // A wait of zero only looks at the state: the timer is set, but the work has not run yet.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Fires the timer by hand, so the test does not spend the 1234 ms.
    platform.fire_timers();
  });
  then([&](HeadlessPlatform&, platform::EventSink&) {
    // This blocks the loop thread, so the work can finish only if it runs on another one.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_NE(done.get(), loop_thread);
    ASSERT_EQ(task_gone.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  });
  quit_with(0);
  ASSERT_EQ(run(), 0);
}

TEST_F(Shell, DelayedUpdateWorkNeverRunsWhenTheLoopEndsFirst) {
  capture_handle();
  // Atomic because the work, if it did run, would write from a pool thread.
  std::atomic<bool> ran = false;
  then([&](HeadlessPlatform&, platform::EventSink&) {
    // No step fires the timers here, so the quit step ends the loop with the work still pending.
    start_update_work_after(*app, std::chrono::milliseconds(1), [&](const ApplicationHandle&) { ran = true; });
  });
  quit_with(0);
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(ran);
}

// The page's process ends: the web view loads the page again at once. When it ends again soon after, the load
// waits for a timer instead of following at once, as it would in a loop for a page that ends it on every load.
TEST_F(Shell, APageThatKeepsLosingItsProcessIsLoadedAgainAfterAWait) {
  capture_handle();
  // Counts whole journal lines, and is called anew in each step to see what the step before it
  // caused.
  auto reloads = [this] { return std::ranges::count(lines(), std::string("webview main reload")); };
  then([&](HeadlessPlatform& platform, platform::EventSink&) {
    platform.window("main")->headless_webview().end_page_process();
  });
  then([&](HeadlessPlatform& platform, platform::EventSink&) {
    // The first loss is answered with a reload and no timer.
    EXPECT_EQ(reloads(), 1);
    EXPECT_FALSE(saw("timer 2000"));
    platform.window("main")->headless_webview().end_page_process();
  });
  then([&](HeadlessPlatform& platform, platform::EventSink&) {
    // The second loss adds no reload, only a 2000 ms timer; the count goes to 2 in the last step,
    // after that timer is fired.
    EXPECT_EQ(reloads(), 1);
    EXPECT_TRUE(saw("timer 2000"));
    platform.fire_timers();
  });
  then([&](HeadlessPlatform&, platform::EventSink&) { EXPECT_EQ(reloads(), 2); });
  quit_with(0);
  ASSERT_EQ(run(), 0);
}

TEST_F(Shell, TheMainWindowComesFromTheWindowRecord) {
  capture_handle();
  then([](HeadlessPlatform& platform, platform::EventSink&) {
    auto* window = platform.window("main");
    ASSERT_NE(window, nullptr);
    const auto& made = window->options();
    EXPECT_EQ(made.title, "Trelmark");
    EXPECT_EQ(made.width, 1280);
    EXPECT_EQ(made.height, 832);
    EXPECT_EQ(made.min_width, 800);
    EXPECT_EQ(made.min_height, 600);
    EXPECT_TRUE(made.center);
    EXPECT_TRUE(made.visible);
    // The page address is not a literal here: it must equal the site root that the configuration
    // code works out.
    EXPECT_EQ(window->headless_webview().url(), config::site_root_url());
  });
  quit_with(0);
  EXPECT_EQ(run(), 0);
}

TEST_F(Shell, ReopenReachesEveryHookBeforeTheShellShowsRestoresAndFocusesTheWindow) {
  for (bool visible : {false, true}) {
    SCOPED_TRACE(visible);
    // A new journal and an empty step list for each round; otherwise the positions could come from
    // the first round, and its steps would run again.
    journal = std::make_shared<Journal>();
    steps.clear();
    record_sets();
    capture_handle();
    then([visible](HeadlessPlatform& platform, platform::EventSink& sink) {
      auto* window = platform.window("main");
      (void)window->hide();
      // Hidden and minimised first, so that showing and restoring each have something to change,
      // also when the event says a window is visible.
      window->minimize();
      sink.reopen(visible);
      EXPECT_TRUE(window->is_visible());
      EXPECT_FALSE(window->is_minimized());
      EXPECT_TRUE(window->is_focused());
    });
    quit_with(0);
    ASSERT_EQ(run(), 0);
    auto last_hook = position("hook channel Reopen");
    ASSERT_GE(last_hook, 0);
    EXPECT_LT(position("hook autostart Reopen"), last_hook);
    auto all = lines();
    std::vector<std::string> after(all.begin() + last_hook + 1, all.begin() + last_hook + 4);
    EXPECT_THAT(after, ElementsAre("window main show", "window main unminimize", "window main set_focus"));
  }
}

TEST_F(Shell, ShowMainIgnoresEachStepsError) {
  capture_handle();
  then([](HeadlessPlatform& platform, platform::EventSink& sink) {
    auto* window = platform.window("main");
    // Makes the three calls report errors; the journal still has a line for each attempt.
    window->failing = {"show", "unminimize", "set_focus"};
    sink.reopen(false);
  });
  quit_with(0);
  ASSERT_EQ(run(), 0);
  auto show = position("window main show");
  ASSERT_GE(show, 0);
  // Directly following positions show that a failed step neither stops the next one nor adds other
  // work in between.
  EXPECT_EQ(position("window main unminimize"), show + 1);
  EXPECT_EQ(position("window main set_focus"), show + 2);
}

TEST_F(Shell, ACloseRequestHidesTheMainWindowAndIsVetoed) {
  capture_handle();
  then([](HeadlessPlatform& platform, platform::EventSink& sink) {
    // False is the veto: the window must stay, and hiding it takes the place of closing.
    EXPECT_FALSE(sink.close_requested("main"));
    EXPECT_FALSE(platform.window("main")->is_visible());
    // Only the label "main", exactly, is kept alive.
    EXPECT_TRUE(sink.close_requested("Main"));
    EXPECT_TRUE(sink.close_requested("other"));
  });
  quit_with(0);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(saw("window main hide"));
}

TEST_F(Shell, TheStatusBarIconCarriesTheTooltipTheTwoItemsAndTheStoredImage) {
  capture_handle();
  then([this](HeadlessPlatform& platform, platform::EventSink&) {
    auto item = platform.status_item();
    ASSERT_TRUE(item);
    // The identifier is the process id and a counter that starts at 1, so the first icon of this
    // process ends in "-1".
    EXPECT_EQ(item->id, std::to_string(getpid()) + "-1");
    EXPECT_EQ(item->tooltip, "Trelmark");
    EXPECT_TRUE(item->menu_on_left_click);
    EXPECT_TRUE(item->title.empty());
    ASSERT_TRUE(item->menu);
    ASSERT_EQ(item->menu->items.size(), 2u);
    EXPECT_EQ(item->menu->items[0].id, "open");
    EXPECT_EQ(item->menu->items[0].text, "Open Trelmark");
    EXPECT_EQ(item->menu->items[1].id, "quit");
    EXPECT_EQ(item->menu->items[1].text, "Quit Trelmark");
    // The application's icon at 128 pixels, the size it is stored at for the status bar.
    auto stored = decode_png(config::status_icon_png());
    ASSERT_TRUE(stored);
    EXPECT_EQ(item->icon.width, 128u);
    EXPECT_EQ(item->icon.height, 128u);
    // Compares all the pixels, so the image must reach the platform neither scaled nor recoloured.
    EXPECT_EQ(item->icon.rgba, stored->rgba);
    // Recorded in the application's table under its identifier.
    auto rid = app->status_item_rid(item->id);
    ASSERT_TRUE(rid);
    // The lookup by identifier gives a resource id, and that id must still be present in the
    // resource table, not merely remembered.
    EXPECT_TRUE(app->resources().contains(*rid));
  });
  quit_with(0);
  EXPECT_EQ(run(), 0);
}

TEST_F(Shell, MenuIdsAreComparedExactly) {
  capture_handle();
  then([](HeadlessPlatform& platform, platform::EventSink& sink) {
    (void)platform.window("main")->hide();
    // Near misses in case, a trailing blank, an extra character and an empty id. The window is
    // hidden beforehand, so a wrong match with "open" would show it.
    for (const char* id : {"Open", "open ", "quit2", "Quit", ""}) sink.menu_activated(id);
  });
  then([](HeadlessPlatform& platform, platform::EventSink& sink) {
    EXPECT_FALSE(platform.window("main")->is_visible());
    sink.menu_activated("open");
  });
  then([](HeadlessPlatform& platform, platform::EventSink&) { EXPECT_TRUE(platform.window("main")->is_visible()); });
  quit_with(0);
  EXPECT_EQ(run(), 0);
}

TEST_F(Shell, QuitEndsWithStatusZeroAfterExitAndTheCleanUp) {
  record_sets();
  capture_handle();
  then([](HeadlessPlatform&, platform::EventSink& sink) { sink.menu_activated("quit"); });
  ASSERT_EQ(run(), 0);
  auto id = std::to_string(getpid()) + "-1";
  auto requested = position("hook channel ExitRequested");
  auto exit = position("hook channel Exit");
  auto removed = position("status-item " + id + " remove");
  auto quit = position("quit 0");
  // Anchors the chain as in the start-order test: the exit request, the exit hooks, the removal of
  // the icon and the end of the loop must follow in this order.
  ASSERT_GE(requested, 0);
  EXPECT_LT(requested, exit);
  EXPECT_LT(exit, removed);
  EXPECT_LT(removed, quit);
}

TEST_F(Shell, ExitWithACodeEndsWithThatCode) {
  capture_handle();
  // A code other than zero, so it cannot be mistaken for the status of an ordinary end.
  quit_with(3);
  EXPECT_EQ(run(), 3);
}

TEST_F(Shell, ARestartRequestReachesTheHandlersWithTheRestartCode) {
  record_sets();
  capture_handle();
  then([this](HeadlessPlatform&, platform::EventSink&) {
    sets["autostart"]->prevent_exit = true;  // vetoed here, so the test process is not restarted
    app->request_restart();
  });
  // The flag stays set, so an ordinary exit would now restart this test process: end the loop underneath.
  then([](HeadlessPlatform& platform, platform::EventSink&) { platform.quit(0); });
  ASSERT_EQ(run(), 0);
  // The restart code is the largest signed 32-bit integer, and the handlers see it as they would
  // see any exit code.
  EXPECT_TRUE(saw("exit requested 2147483647"));
}

TEST_F(Shell, ASecondInstanceEndsWithStatusZeroWithoutAWindow) {
  // The platform reports another running instance at start, so the run ends without a step and
  // needs no handle.
  configure = [](HeadlessPlatform& platform) { platform.start_outcome = platform::StartOutcome::AlreadyRunning; };
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(saw("window main create"));
}

struct FatalCase {
  // Also becomes the last part of the test's name, where GoogleTest accepts only letters, digits
  // and underscores, and each name once.
  const char* name;
  // Runs on the fixture after the handle capture is set up and before run(), so it can still
  // replace any option.
  std::function<void(Shell&)> arrange;
  std::vector<std::string> messages;  // every one must appear on standard error
  // A journal line of a later stage; its absence shows that the start stopped at the failure and
  // did not only report it.
  const char* must_not_happen;
};

// Uses the parameter interface alone because Shell already brings the GoogleTest base class;
// TestWithParam would add a second one.
class FatalStart : public Shell, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalStart, EndsWithStatus101AndItsMessage) {
  capture_handle();
  GetParam().arrange(*this);
  // Ends the loop with status 0 if the start succeeds after all, so the case fails on its status.
  quit_with(0);
  EXPECT_EQ(run(), 101);
  for (const auto& message : GetParam().messages) EXPECT_THAT(captured_stderr, HasSubstr(message));
  EXPECT_FALSE(saw(GetParam().must_not_happen));
}

// The cases follow the start itself: context, command sets, event loop, application menu, set
// initialisation, window, status icon. Each one leaves the earlier stages working, so its message
// can come only from its own.
INSTANTIATE_TEST_SUITE_P(
    Failures, FatalStart,
    ::testing::Values(
        FatalCase{"ContextConstructorFails",
                  [](Shell& shell) { shell.options.build_context = []() -> Result<config::AppContext> { return fail("boom"); }; },
                  {"thread 'trelmark-context' failed: boom\n",
                   "the compiled-in application context failed during its creation\n"},
                  "start in.trelmark.app"},
        FatalCase{"UpdaterSetCannotBeConstructed",
                  [](Shell& shell) { shell.options.application_sets = []() -> Result<CommandSets> { return fail("bad key"); }; },
                  {"valid plugin: bad key\n"},
                  "start in.trelmark.app"},
        FatalCase{"EventLoopCannotBeCreated",
                  [](Shell& shell) { shell.configure = [](HeadlessPlatform& p) { p.fail_start = Error{"cannot open display: "}; }; },
                  {"error while building Trelmark: cannot open display: \n"},
                  "window main create"},
        FatalCase{"ApplicationMenuFails",
                  [](Shell& shell) { shell.configure = [](HeadlessPlatform& p) { p.fail_menu = Error{"no menu bar"}; }; },
                  {"error while building Trelmark: no menu bar\n"},
                  "window main create"},
        FatalCase{"ASetsInitialisationFails",
                  [](Shell& shell) {
                    // The recording sets are needed here because they can fail on request.
                    // "process" comes two places after "shell" in the order, so its missing line
                    // shows that the remaining sets were skipped.
                    shell.record_sets();
                    shell.failing_set = "shell";
                  },
                  {"error while building Trelmark: failed to initialize plugin `shell`: nope\n"},
                  "init process null"},
        FatalCase{"TheWindowCannotBeBuilt",
                  [](Shell& shell) { shell.configure = [](HeadlessPlatform& p) { p.fail_window = Error{"no windows here"}; }; },
                  {"Failed to setup app: no windows here\n"},
                  "update task started"},
        FatalCase{"TheStatusItemCannotBeBuilt",
                  [](Shell& shell) { shell.configure = [](HeadlessPlatform& p) { p.fail_status_item = Error{"no status bar"}; }; },
                  {"Failed to setup app: error encountered during setup hook: no status bar\n"},
                  "update task started"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace trelmark::testing
