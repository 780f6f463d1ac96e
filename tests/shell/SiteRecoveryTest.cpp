// The main window's recovery from failed loads: the back-off schedule, the state machine, the offline page, and
// the whole of it in the shell on the headless front-end (timers, the network as path statuses, Reopen).
#include <gmock/gmock.h>

#include <optional>

#include "config/AppContext.h"
#include "lib/OfflinePage.h"
#include "lib/RetrySchedule.h"
#include "lib/SiteRecovery.h"
#include "support/ShellHarness.h"

namespace trelmark::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using platform::LoadEvent;
using platform::LoadFailure;
using platform::LoadFailureKind;
using Stage = platform::LoadEvent::Stage;

// The count is one-based and includes the failure just seen. The wait is 2 s doubled once for each
// further failure: five give 32 s, while six would give 64 s and are cut to 60 s. No integer could
// hold 2 doubled 999999 times, so the last case needs the cap to work without computing the full
// power.
TEST(RetrySchedule, StartsAtTwoSecondsAndDoublesUpToAMinute) {
  const std::pair<unsigned, std::chrono::seconds> cases[] = {
      {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 32s}, {6, 60s}, {7, 60s}, {40, 60s}, {1000000, 60s},
  };
  for (auto [failures, delay] : cases) EXPECT_EQ(retry_delay(failures), delay) << failures;
}

// A page that loses its process comes back at once; while it keeps losing it within a minute of coming back, the
// waits grow as for failed loads; a page that lived a minute comes back at once again.
TEST(PageLossSchedule, ReloadsAtOnceThenWaitsLongerWhileThePageKeepsEndingSoon) {
  PageLossSchedule schedule;
  // Starting an hour past the clock's epoch keeps the first loss more than a minute away from a
  // zero time point.
  auto t = PageLossSchedule::Clock::time_point{} + 1h;
  struct Step {
    std::chrono::milliseconds lived;  // since the page was last loaded again
    std::chrono::milliseconds wait;
  } steps[] = {
      {0ms, 0ms},  {100ms, 2s}, {100ms, 4s}, {59s, 8s}, {1s, 16s}, {1s, 32s}, {1s, 60s}, {1s, 60s},
      {60s, 0ms},  {1s, 2s},    {2min, 0ms}, {0ms, 2s},
  };
  std::chrono::milliseconds last_wait{0};
  int loss = 0;
  for (const auto& step : steps) {
    // The reload happens once the wait is over, so the clock moves by the wait and then by the
    // time lived. In the fourth step that is 4 s + 59 s: the losses lie 63 s apart, yet the page
    // lived under a minute and the wait still doubles to 8 s.
    t += last_wait + step.lived;
    last_wait = schedule.next_wait(t);
    EXPECT_EQ(last_wait, step.wait) << "loss " << ++loss;
  }
}

// The event and the failure inside it carry the same address; the detail text stays the same
// whatever the kind, so tests must tell failures apart by kind.
LoadEvent failed(const std::string& url, LoadFailureKind kind = LoadFailureKind::Unreachable) {
  return {Stage::Failed, url, {kind, url, "Could not connect: Connection refused"}};
}

// The state machine with hooks that record what it asked for; timers run when the test says.
class Recovery : public ::testing::Test {
 protected:
  // The argument is the network state the machine starts from; it decides how the first failures
  // are read until on_network says otherwise. The hooks capture the fixture, and the returned
  // reference stays good until the next make().
  SiteRecovery& make(bool network = true) {
    SiteRecovery::Hooks hooks;
    hooks.show_page = [this](const LoadFailure& failure) { pages.push_back(failure); };
    hooks.load = [this](const std::string& url) { loads.push_back(url); };
    // The delay is only noted down, so a test checks a wait of a minute without spending one.
    hooks.schedule = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      timers.emplace_back(delay, std::move(task));
    };
    recovery.emplace(std::move(hooks), network);
    return *recovery;
  }
  // Runs the timers set so far, oldest first.
  void fire() {
    // The list is taken out before it is run, because a task may set a new timer and growing the
    // list would break the loop over it. Timers set meanwhile stay for the next fire().
    auto due = std::exchange(timers, {});
    for (auto& [delay, task] : due) task();
  }
  // These are the timers not yet fired; fire() empties the list, so a test sees just what was set
  // since then.
  std::vector<std::chrono::milliseconds> delays() const {
    std::vector<std::chrono::milliseconds> made;
    for (const auto& [delay, task] : timers) made.push_back(delay);
    return made;
  }

  // Declared first and so destroyed last, after the tasks in timers that it handed out.
  std::optional<SiteRecovery> recovery;
  std::vector<LoadFailure> pages;
  std::vector<std::string> loads;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
};

TEST_F(Recovery, AFailureShowsThePageAndTriesTheSameAddressAgainOnABackOffUntilItLoads) {
  const std::string url = "https://trelmark.localhost:47443/board?id=7#top";
  auto& r = make();
  r.on_load({Stage::Started, url});
  r.on_load(failed(url));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].url, url);
  EXPECT_EQ(pages[0].kind, LoadFailureKind::Unreachable);
  EXPECT_EQ(r.state(), SiteRecovery::State::Waiting);

  std::vector<std::chrono::milliseconds> waited;
  // One failure has already happened, so each round runs the timer of the failure before it and
  // then fails again. Seven rounds make seven loads, and leave an eighth timer pending.
  for (int attempt = 0; attempt < 7; ++attempt) {
    // Exactly one timer may be pending: two would mean that a single failure starts two retries.
    ASSERT_EQ(timers.size(), 1u);
    waited.push_back(timers[0].first);
    fire();
    EXPECT_EQ(r.state(), SiteRecovery::State::Loading);
    // This start carries no address, and the loads checked below show that it does not replace the
    // one to retry, query and fragment included.
    r.on_load({Stage::Started, ""});
    r.on_load(failed(url));
  }
  EXPECT_THAT(waited, ElementsAre(2s, 4s, 8s, 16s, 32s, 60s, 60s));
  EXPECT_EQ(loads, std::vector<std::string>(7, url));
  // One page from the failure before the loop and one for each of its seven rounds.
  EXPECT_EQ(pages.size(), 8u);

  // This runs the timer left by the last round, and now the load succeeds, which clears the
  // failure count.
  fire();
  r.on_load({Stage::Started, ""});
  r.on_load({Stage::Finished, url});
  EXPECT_EQ(r.state(), SiteRecovery::State::Showing);
  EXPECT_EQ(r.failures(), 0u);
  EXPECT_TRUE(timers.empty());
  // The next failure starts the back-off afresh.
  r.on_load(failed(url));
  // Had the count survived the success, this wait would be 60 s.
  EXPECT_THAT(delays(), ElementsAre(2s));
}

TEST_F(Recovery, ALoadStartedMeanwhileMakesThePendingTimerStale) {
  auto& r = make();
  r.on_load(failed("https://a/"));
  r.on_load({Stage::Started, ""});  // the user's Retry
  // The 2 s timer of the first failure runs while the user's load is under way. It must do
  // nothing, or it would start the same load a second time.
  fire();
  EXPECT_TRUE(loads.empty());
  EXPECT_EQ(r.state(), SiteRecovery::State::Loading);
  r.on_load(failed("https://a/"));
  EXPECT_THAT(delays(), ElementsAre(4s)) << "the user's failed retry counts towards the back-off";
}

TEST_F(Recovery, ATlsFailureShowsItsPageAndNothingButTheUserTriesAgain) {
  auto& r = make();
  // Unlike the other kinds, this one ends in Stopped instead of Waiting, and sets no timer.
  r.on_load(failed("https://a/", LoadFailureKind::Tls));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].kind, LoadFailureKind::Tls);
  EXPECT_EQ(r.state(), SiteRecovery::State::Stopped);
  EXPECT_TRUE(timers.empty());
  // For a machine in Waiting, the network's return or a reopen would load at once; Stopped ignores
  // both.
  r.on_network(false);
  r.on_network(true);
  r.on_reopen();
  EXPECT_TRUE(loads.empty());
  EXPECT_EQ(r.state(), SiteRecovery::State::Stopped);

  // Retry: the page navigates itself; the same failure again stops again.
  r.on_load({Stage::Started, ""});
  r.on_load(failed("https://a/", LoadFailureKind::Tls));
  EXPECT_EQ(pages.size(), 2u);
  EXPECT_TRUE(timers.empty());
  EXPECT_TRUE(loads.empty());
}

TEST_F(Recovery, TheNetworkComingBackTriesAtOnceAndStartsTheBackOffAfresh) {
  auto& r = make(false);
  r.on_load(failed("https://a/x"));
  // The first failure's 2 s timer makes the first load; the failure after it is the second in a
  // row and waits 4 s.
  fire();
  r.on_load(failed("https://a/x"));
  EXPECT_THAT(delays(), ElementsAre(4s));
  // The machine already believes the network is down, so hearing it again loads nothing.
  r.on_network(false);
  EXPECT_TRUE(loads.size() == 1u);
  r.on_network(true);
  // The second load comes from the network's return, without waiting for the 4 s timer.
  EXPECT_THAT(loads, ElementsAre("https://a/x", "https://a/x"));
  EXPECT_EQ(r.state(), SiteRecovery::State::Loading);
  fire();  // the 4 s timer of before is stale now
  EXPECT_EQ(loads.size(), 2u);
  r.on_load(failed("https://a/x"));
  // This is the third failure in a row and would wait 8 s, had the network's return not cleared
  // the count.
  EXPECT_THAT(delays(), ElementsAre(2s));
  // While a load is under way, or the site is shown, a network change tries nothing.
  fire();
  r.on_network(true);
  EXPECT_EQ(loads.size(), 3u);
  r.on_load({Stage::Finished, "https://a/x"});
  r.on_network(true);
  EXPECT_EQ(loads.size(), 3u);
}

TEST_F(Recovery, WithoutANetworkEveryFailureButTlsReadsAsOffline) {
  auto& r = make(false);
  // The kind is decided when a failure arrives, from the network state at that moment. A Tls
  // failure keeps its kind, because its page must not promise a retry.
  r.on_load(failed("https://a/", LoadFailureKind::Unreachable));
  r.on_load(failed("https://a/", LoadFailureKind::ServerError));
  r.on_load(failed("https://a/", LoadFailureKind::Tls));
  // The machine is Stopped by the Tls failure here, so this only changes how the next failure is
  // read.
  r.on_network(true);
  r.on_load(failed("https://a/", LoadFailureKind::Unreachable));
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].kind, LoadFailureKind::NoNetwork);
  EXPECT_EQ(pages[1].kind, LoadFailureKind::NoNetwork);
  EXPECT_EQ(pages[2].kind, LoadFailureKind::Tls);
  EXPECT_EQ(pages[3].kind, LoadFailureKind::Unreachable);
}

TEST_F(Recovery, ReopenTriesAgainOnlyWhileWaiting) {
  auto& r = make();
  // Nothing has failed yet, so there is no address to try again.
  r.on_reopen();
  EXPECT_TRUE(loads.empty());
  r.on_load(failed("https://a/"));
  r.on_reopen();
  EXPECT_THAT(loads, ElementsAre("https://a/"));
  r.on_reopen();  // already loading
  EXPECT_EQ(loads.size(), 1u);
}

TEST(OfflinePage, SaysWhatWentWrongInPlainWordsWithTheDetailInSmallPrint) {
  struct Case {
    LoadFailureKind kind;
    const char* data_kind;
    const char* heading;
  };
  // Two kinds share the same words and data-kind, since the user can do nothing different about
  // them. The headings are written as they stand in the page, with the apostrophe escaped.
  const Case cases[] = {
      {LoadFailureKind::NoNetwork, "offline", "You&#39;re offline"},
      {LoadFailureKind::Unreachable, "unreachable", "Trelmark can&#39;t be reached right now"},
      {LoadFailureKind::ServerError, "unreachable", "Trelmark can&#39;t be reached right now"},
      {LoadFailureKind::Tls, "tls", "The connection isn&#39;t private"},
  };
  for (const auto& c : cases) {
    // The address holds an ampersand, which must come out escaped in the attribute, while the
    // curly quotes of the detail must pass unchanged.
    std::string page = offline_page({c.kind, "https://trelmark.in/a?b=1&c=2", "Error resolving “trelmark.in”"}, "Trelmark");
    EXPECT_THAT(page, HasSubstr(std::string("data-kind=\"") + c.data_kind + "\"")) << c.data_kind;
    EXPECT_THAT(page, HasSubstr(std::string("<h1>") + c.heading + "</h1>"));
    EXPECT_THAT(page, HasSubstr("<p class=\"product\">Trelmark</p>"));
    EXPECT_THAT(page, HasSubstr("data-retry-url=\"https://trelmark.in/a?b=1&amp;c=2\""));
    EXPECT_THAT(page, HasSubstr("Error resolving “trelmark.in”"));
    EXPECT_THAT(page, HasSubstr("location.assign"));  // offline.js is in
    EXPECT_THAT(page, HasSubstr("button:hover"));     // offline.css is in
    // A leftover pair of braces would mean a field of the template that nothing filled.
    EXPECT_THAT(page, Not(HasSubstr("{{")));
  }
  // The words are checked before they enter a page, where the apostrophe would read &#39;.
  EXPECT_THAT(std::string(offline_words(LoadFailureKind::Tls).message), HasSubstr("won't try again by itself"));
}

TEST(OfflinePage, WhatTheFailureSaysCannotBreakOutOfItsText) {
  // The address tries to close its attribute and the detail its paragraph; the detail also ends in
  // something that looks like a field of the template.
  std::string page = offline_page({LoadFailureKind::Unreachable, "https://x/\"><script>alert(1)</script>",
                                   "</p><script>alert(2)</script>{{script}}"},
                                  "Trelmark");
  // The page has a script of its own, so a bare script tag proves nothing; the numbered alerts
  // tell which text got through.
  EXPECT_THAT(page, Not(HasSubstr("alert(1)</script>")));
  EXPECT_THAT(page, Not(HasSubstr("<script>alert(2)")));
  // The braces stay as text: a value that has been filled in is not searched for fields again.
  EXPECT_THAT(page, HasSubstr("&lt;/p&gt;&lt;script&gt;alert(2)&lt;/script&gt;{{script}}"));
  EXPECT_THAT(page, HasSubstr("https://x/&quot;&gt;&lt;script&gt;"));
}

TEST(OfflinePage, FieldsAreFilledInOnePass) {
  // The value of x looks like the field y but stays as it is, while the real y becomes Y. An
  // unknown field and an unclosed pair of braces are copied through.
  EXPECT_EQ(fill_fields("a {{x}} b {{y}} {{unknown}} {{", {{"x", "{{y}}"}, {"y", "Y"}}), "a {{y}} b Y {{unknown}} {{");
  EXPECT_EQ(fill_fields("", {{"x", "1"}}), "");
  EXPECT_EQ(fill_fields("{{x}}{{x}}", {{"x", "1"}}), "11");
  // The ampersand of an entity must not be escaped again, or &lt; would turn into &amp;lt;.
  EXPECT_EQ(escape_html("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
}

// ---- in the shell, on the headless front-end --------------------------------------------------------------

class ShellRecovery : public ShellTest {
 protected:
  // The shell's update task is borrowed as the way to get the application handle. Until the shell
  // calls it, app is empty, and the steps need it to end the run.
  ShellRecovery() {
    options.start_update_task = [this](const ApplicationHandle& handle) { app = handle; };
  }
  // Wraps a step that needs only the platform; steps that need the event sink are pushed onto
  // steps directly.
  void then(std::function<void(HeadlessPlatform&)> step) {
    steps.push_back([step = std::move(step)](HeadlessPlatform& platform, platform::EventSink&) { step(platform); });
  }
  static platform::headless::HeadlessWebView& webview(HeadlessPlatform& platform) {
    return platform.window("main")->headless_webview();
  }
  // Lines of the journal about the main web view's loads and the loop's timers, from `from` on.
  std::vector<std::string> recovery_lines(long from = 0) const {
    std::vector<std::string> picked;
    auto all = lines();
    // A negative start is raised to 0, as the cast would otherwise make it a huge index and
    // nothing would be picked.
    for (auto i = static_cast<std::size_t>(std::max(from, 0L)); i < all.size(); ++i) {
      if (all[i].starts_with("webview main load") || all[i].starts_with("webview main error-page") ||
          all[i].starts_with("timer")) {
        picked.push_back(all[i]);
      }
    }
    return picked;
  }
  std::optional<ApplicationHandle> app;
  // A page below the site's root, so that a retry of the root instead of the failed address would
  // show.
  const std::string url = config::site_root_url() + "deep/page?x=1";
};

TEST_F(ShellRecovery, TheMainWindowShowsOurPageThenTriesOnTimersAndWhenTheNetworkComesBack) {
  then([this](HeadlessPlatform& platform) {
    webview(platform).report_load({Stage::Started, url});
    webview(platform).report_load(failed(url));
    EXPECT_THAT(webview(platform).error_page, HasSubstr("Trelmark can&#39;t be reached right now"));
    platform.fire_timers();
  });
  then([this](HeadlessPlatform& platform) {
    EXPECT_EQ(webview(platform).url(), url);
    webview(platform).report_load({Stage::Started, ""});
    webview(platform).report_load(failed(url));
    // A path that is only satisfiable is no network yet; a satisfied one is.
    platform.report_path(platform::PathStatus::Unsatisfied);
    // Neither status may start a load or clear the count: the next failure is the third and sets a
    // timer of 8000 ms.
    platform.report_path(platform::PathStatus::Satisfiable);
    webview(platform).report_load({Stage::Started, ""});
    webview(platform).report_load(failed(url));
    EXPECT_THAT(webview(platform).error_page, HasSubstr("You&#39;re offline"));
    // This loads at once, which leaves the timers of 4000 and 8000 ms stale.
    platform.report_path(platform::PathStatus::Satisfied);
  });
  then([this](HeadlessPlatform& platform) {
    webview(platform).report_load({Stage::Started, ""});
    webview(platform).report_load({Stage::Finished, url});
    platform.fire_timers();  // every timer set so far is stale
    app->exit(0);
  });
  ASSERT_EQ(run(), 0);
  // The load missing after the timers of 4000 and 8000 ms is part of the check, and so is the end
  // of the list: the stale timers fired in the last step add nothing.
  EXPECT_THAT(recovery_lines(), ElementsAre("webview main error-page " + url, "timer 2000", "webview main load " + url,
                                            "webview main error-page " + url, "timer 4000",
                                            "webview main error-page " + url, "timer 8000",
                                            "webview main load " + url));
}

TEST_F(ShellRecovery, ReopeningTriesAgainAfterShowingTheWindow) {
  then([this](HeadlessPlatform& platform) { webview(platform).report_load(failed(url)); });
  steps.push_back([](HeadlessPlatform&, platform::EventSink& sink) { sink.reopen(false); });
  then([this](HeadlessPlatform&) { app->exit(0); });
  ASSERT_EQ(run(), 0);
  auto focus = position("window main set_focus");
  ASSERT_GE(focus, 0);
  // Reading from the focus line on leaves out the failure's page and timer, and proves the order:
  // the window is focused first, then the load starts.
  EXPECT_THAT(recovery_lines(focus), ElementsAre("webview main load " + url));
}

TEST_F(ShellRecovery, ATlsFailureStaysWithoutTimerNetworkOrReopenRetries) {
  then([this](HeadlessPlatform& platform) {
    webview(platform).report_load(failed(url, LoadFailureKind::Tls));
    EXPECT_THAT(webview(platform).error_page, HasSubstr("data-kind=\"tls\""));
    // Losing and regaining the network would bring an immediate retry after a failure of another
    // kind.
    platform.report_path(platform::PathStatus::Unsatisfied);
    platform.report_path(platform::PathStatus::Satisfied);
  });
  steps.push_back([](HeadlessPlatform&, platform::EventSink& sink) { sink.reopen(false); });
  then([this](HeadlessPlatform&) { app->exit(0); });
  ASSERT_EQ(run(), 0);
  // A single line for the whole run means no timer was set and no load was made.
  EXPECT_THAT(recovery_lines(), ElementsAre("webview main error-page " + url));
}

}  // namespace
}  // namespace trelmark::testing
