// The desktop services from a real WebKit page: notifications reach the session's notification service, links
// reach the desktop's opener (stub programs on PATH), the site is refused what it is not granted, and a page
// granted the rest for the test drives launch at login, programs, process exit and the updater commands.
#include <gio/gio.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "NotificationServer.h"
#include "SiteSession.h"
#include "base/Base64.h"
#include "support/AppProcess.h"
#include "support/Files.h"
#include "support/Signing.h"
#include "support/TempDir.h"

namespace trelmark::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// These three build the form in which the pages report how a promise ended, so an expectation
// reads like the outcome it stands for.
json resolved(json value) { return {{"state", "resolved"}, {"value", std::move(value)}}; }
json rejected(const std::string& reason) { return {{"state", "rejected"}, {"reason", reason}}; }
// Has no value member at all, which is different from resolved(nullptr), where the value is
// present and null.
json resolved_undefined() { return {{"state", "resolved"}}; }

// One start of a stub opener: its name and arguments, and whether it ran detached as it should.
struct OpenerRun {
  std::string name;
  std::vector<std::string> args;
  bool detached = false;
  // Compares all three fields, so an expected run with true at its end also demands that the
  // opener was detached.
  friend bool operator==(const OpenerRun&, const OpenerRun&) = default;
  // Lets a failed match print the runs readably; the brackets show where one argument ends and the
  // next begins.
  friend std::ostream& operator<<(std::ostream& out, const OpenerRun& run) {
    out << run.name << (run.detached ? " (detached)" : " (NOT detached)");
    for (const auto& arg : run.args) out << " [" << arg << "]";
    return out;
  }
};

// Reads the stub's record file: a name line, arg lines, lines on how the process was started, and
// end. A run is added when its end line is reached, so one that is still being written is left
// out. No file means no runs yet.
std::vector<OpenerRun> opener_runs(const fs::path& record) {
  std::vector<OpenerRun> runs;
  if (!fs::exists(record)) return runs;
  std::istringstream text(test_support::read_file(record));
  OpenerRun run;
  int detached_lines = 0;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("name ")) run.name = line.substr(5);
    if (line.starts_with("arg ")) run.args.push_back(line.substr(4));
    // These are whole-line comparisons. The process must lead its own session, have its three
    // standard streams on /dev/null, and show an inherited line with nothing after it.
    if (line == "session-leader yes" || line == "fd0 /dev/null" || line == "fd1 /dev/null" ||
        line == "fd2 /dev/null" || line == "inherited") {
      ++detached_lines;
    }
    if (line == "end") {
      // All five facts are needed. If, say, fd1 points elsewhere, its line does not match, the
      // count is 4 and the run is reported as not detached.
      run.detached = detached_lines == 5;
      // Hands over the finished run and leaves an empty one, so arguments do not leak into the
      // next.
      runs.push_back(std::exchange(run, {}));
      detached_lines = 0;
    }
  }
  return runs;
}

// Whether a running instance holds the application's name on the session bus.
bool application_name_owned() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Puts the question to the bus itself, so the application is neither started nor contacted.
  // Without a bus or a reply the answer is false.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "in.trelmark.app"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// One notification service, one site and one set of stub programs serve all tests of a suite. Each
// test starts the application through open and TearDown closes it.
class ServicesInWebKit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An exception here is kept as text, and site_ stays null. SetUp then fails each test with
    // that reason.
    try {
      notifications_ = std::make_unique<NotificationServer>();
      site_ = std::make_unique<SiteSession>(SITE_DIR);
    } catch (const std::exception& failure) {
      failure_ = failure.what();
      return;
    }
    // The desktop's openers, as stubs that record how they were started.
    stubs_ = std::make_unique<test_support::TempDir>("trelmark-openers");
    // One probe program is copied under two names, and the record tells by the name which of them
    // was called.
    for (const char* name : {"xdg-open", "firefox"}) fs::copy_file(DETACHED_PROBE, stubs_->path() / name);
    // An opener that cannot open anything, as xdg-open on a desktop without a handler for the link.
    test_support::write_file(stubs_->path() / "chromium", "#!/bin/sh\nexit 3\n", 0755);
    // The stubs go to the front of PATH so that they are found before any real opener. The
    // application inherits this environment, so it must be set before the first start.
    setenv("PATH", (stubs_->path().string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("RECORD_FILE", (stubs_->path() / "record").c_str(), 1);
  }
  static void TearDownTestSuite() {
    // The session goes first, while the service and the stub programs that its application can
    // reach still exist.
    site_.reset();
    notifications_.reset();
    stubs_.reset();
  }
  // A failed ASSERT in SetUp skips the test body but not TearDown, which is why TearDown checks
  // site_ again.
  void SetUp() override { ASSERT_TRUE(site_) << "the test set-up failed: " << failure_; }
  void TearDown() override {
    if (!site_) return;
    // The transcript is added to failed tests only, and before the session is closed.
    if (HasFailure()) ADD_FAILURE() << site_->transcript();
    site_->close();
  }

  static fs::path opener_record() { return stubs_->path() / "record"; }

  inline static std::unique_ptr<SiteSession> site_;
  inline static std::unique_ptr<NotificationServer> notifications_;
  inline static std::unique_ptr<test_support::TempDir> stubs_;
  inline static std::string failure_;
};

TEST_F(ServicesInWebKit, NotificationsFromThePageReachTheSessionsNotificationService) {
  site_->open(SITE_APP, "/notification.html");
  auto page = site_->report("notification");
  ASSERT_TRUE(page);
  // The whole report is compared, so a missing or additional member fails too. Two kinds of
  // refusal are told apart: a command that does not exist, and one that exists but is not allowed.
  EXPECT_EQ(*page, (json{
                       {"granted", true},
                       {"permission", "granted"},
                       {"assignError", "Readonly property"},
                       {"enumerable", true},
                       {"requested", resolved("granted")},
                       {"viaApi", resolved(true)},
                       {"untitled", resolved(nullptr)},
                       {"cancel", rejected("Command cancel not found")},
                       {"active", rejected("Command get_active not found")},
                       {"channels", rejected("Command plugin:notification|listChannels not allowed by ACL")},
                       {"badTitle", rejected("invalid args `options` for command `notify`: invalid type: integer "
                                             "`5`, expected a string")},
                       {"noOptions", rejected("command notify missing required key options")},
                   }));

  // The service counts from the start of the suite and the match below covers the full list. This
  // test therefore has to run before others in the suite that send notifications.
  auto received = notifications_->wait_for(4, 30s);
  std::vector<std::string> shown;
  for (const auto& notification : received) {
    EXPECT_EQ(notification.app_name, "Trelmark");
    EXPECT_EQ(notification.hints.at("desktop-entry"), "in.trelmark.app");
    // Reduces the sound hints to one word: the name if there is one, none if sound is suppressed,
    // and a question mark if neither is present, which matches no expectation.
    std::string sound = notification.hints.contains("sound-name") ? notification.hints.at("sound-name")
                        : notification.hints.contains("suppress-sound") ? "none"
                                                                         : "?";
    shown.push_back(notification.summary + "|" + notification.body + "|" + sound);
  }
  // A notification without a title shows the application's name instead, as the third entry has
  // it. The order is left open.
  EXPECT_THAT(shown, UnorderedElementsAre("Hello||none", "Hi|There|message-new-instant", "Trelmark|no title|none",
                                          "From the API|b|none"));
}

TEST_F(ServicesInWebKit, AHungNotificationServiceHoldsUpNothingButLaterNotifications) {
  // Earlier tests may have left notifications in the list, so this test counts from here.
  const std::size_t before = notifications_->received().size();
  // Set before the page opens, so that its first notification already goes unanswered.
  notifications_->hold(true);
  site_->open(SITE_APP, "/notification-hung.html");
  auto page = site_->report("hung");
  // Released before the first assertion: a failure that ends the test early would otherwise leave
  // the service holding for the tests after it.
  notifications_->hold(false);
  ASSERT_TRUE(page);
  // Nine outcomes must be resolved and the tenth rejected, in the order in which the page lists
  // them.
  json expected(std::vector<std::string>(9, "resolved"));
  expected.push_back("rejected");
  EXPECT_EQ(*page, expected);
  // Once the service answers again, the held-up notifications follow, in order.
  auto received = notifications_->wait_for(before + 8, 60s);
  // The wait ends at eight or more, or at the timeout. The exact size is asserted before the loop
  // indexes into the list.
  ASSERT_EQ(received.size(), before + 8);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(received[before + i].summary, "held " + std::to_string(i));
}

TEST_F(ServicesInWebKit, LinksForANewWindowAndOpenCallsReachTheDesktopsOpener) {
  // Runs recorded by an earlier test would be counted below.
  fs::remove(opener_record());
  // The application takes the variable over when it starts, so it is needed around open alone and
  // does not affect later tests.
  setenv("TRELMARK_LOG", "error", 1);
  site_->open(SITE_APP, "/links.html");
  unsetenv("TRELMARK_LOG");
  auto page = site_->report("links");
  ASSERT_TRUE(page);
  // The link for a new window is the one whose default action is stopped; the other two clicks go
  // on as usual. The location below shows that the page itself stayed where it was.
  EXPECT_EQ((*page)["clicks"], (json{{{"link", "blank"}, {"prevented", true}},
                                     {{"link", "same"}, {"prevented", false}},
                                     {{"link", "script"}, {"prevented", false}}}));
  EXPECT_EQ((*page)["location"], "/links.html");
  const std::string refused =
      R"(Scoped command argument at position 0 was found, but failed regex validation )"
      R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  // The failing case resolves as well, because the promise settles on the opener's start and not
  // on its exit code.
  EXPECT_EQ((*page)["opened"], (json{
                                   {"plain", resolved(nullptr)},
                                   {"firefox", resolved(nullptr)},
                                   {"safari", resolved(nullptr)},
                                   {"failing", resolved(nullptr)},
                                   {"javascript", rejected(refused)},
                                   {"file", rejected(refused)},
                                   {"ftp", rejected(refused)},
                                   {"mailto-alone", rejected(refused)},
                                   {"short", rejected(refused)},
                                   {"opera", rejected("unknown program opera")},
                               }));
  // The openers are detached and cannot be waited for, so the record is read again every 50 ms
  // until four runs are complete or 30 seconds have passed. The chromium stub writes no record, so
  // it is not among the four.
  std::vector<OpenerRun> runs;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       runs.size() < 4 && std::chrono::steady_clock::now() < deadline; runs = opener_runs(opener_record())) {
    std::this_thread::sleep_for(50ms);
  }
  // The openers run as separate processes and may finish in any order. The second link arrives as
  // one argument in spite of its space and ampersand, so no shell has split it.
  EXPECT_THAT(runs, UnorderedElementsAre(
                        OpenerRun{"xdg-open", {TRELMARK_TEST_SITE_ORIGIN "/elsewhere?from=blank"}, true},
                        OpenerRun{"xdg-open", {"https://trelmark.in/a b?c=1&d=2"}, true},
                        OpenerRun{"firefox", {"https://trelmark.in/ff"}, true},
                        OpenerRun{"xdg-open", {"mailto:ada@example.org"}, true}));
  // The page hears that the opener started; its failure goes to the diagnostic log, without the link.
  const std::string failed = "ERROR the link opener chromium failed: exit status 3\n";
  // The exit status comes in some time after the page's report, so the log has to be polled.
  EXPECT_TRUE(wait_until([&] { return site_->app_stderr().find(failed) != std::string::npos; }, 30s))
      << site_->app_stderr();
  EXPECT_EQ(site_->app_stderr().find("trelmark.in/c"), std::string::npos);
}

TEST_F(ServicesInWebKit, EveryServiceTheSiteIsNotGrantedIsRefusedAtTheGate) {
  site_->open(SITE_APP, "/refusals.html");
  auto page = site_->report("refusals");
  ASSERT_TRUE(page);
  // Each refusal must name the command in full. A message about arguments would mean that the call
  // got past the permission check.
  auto refused = [](const std::string& command) { return rejected("Command " + command + " not allowed by ACL"); };
  EXPECT_EQ(*page, (json{
                       {"autostart.enable", refused("plugin:autostart|enable")},
                       {"autostart.disable", refused("plugin:autostart|disable")},
                       {"autostart.isEnabled", refused("plugin:autostart|is_enabled")},
                       {"process.exit", refused("plugin:process|exit")},
                       {"process.relaunch", refused("plugin:process|restart")},
                       {"shell.execute", refused("plugin:shell|execute")},
                       {"shell.spawn", refused("plugin:shell|spawn")},
                       {"shell.stdin_write", refused("plugin:shell|stdin_write")},
                       {"shell.kill", refused("plugin:shell|kill")},
                       {"updater.check", refused("plugin:updater|check")},
                       {"updater.download", refused("plugin:updater|download")},
                       {"updater.install", refused("plugin:updater|install")},
                       {"updater.download_and_install", refused("plugin:updater|download_and_install")},
                       {"notification.channels", refused("plugin:notification|listChannels")},
                   }));
  // Refused at the gate: the application is still running, and nothing reached the update server.
  EXPECT_FALSE(site_->exit_status(0ms));
  for (const auto& request : site_->requests()) EXPECT_NE(request.path, "/downloads/app/latest.json");
}

TEST_F(ServicesInWebKit, LaunchAtLoginWritesAndRemovesTheDesktopsAutostartEntry) {
  // Needs XDG_CONFIG_HOME in the test's own environment, which the application inherits, so that
  // both look at the same folder.
  const fs::path entry = fs::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "in.trelmark.app.desktop";
  // An entry left by an earlier run would make the page's first answer true instead of false.
  fs::remove(entry);
  site_->open(GRANTED_APP, "/system.html?autostart-on");
  auto on = site_->report("autostart-on");
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, (json{{"before", resolved(false)}, {"enabled", resolved(nullptr)}, {"after", resolved(true)}}));
  ASSERT_TRUE(fs::exists(entry));
  // The entry names the program by its canonical path in quotes, so the expected path must have
  // its symbolic links resolved as well.
  EXPECT_EQ(test_support::read_file(entry), "[Desktop Entry]\nType=Application\nName=Trelmark\nExec=\"" +
                                                fs::canonical(GRANTED_APP).string() +
                                                "\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");

  // A second start of the application finds the entry written by the first. Disabling twice must
  // succeed both times, so removing a missing entry is no error.
  site_->open(GRANTED_APP, "/system.html?autostart-off");
  auto off = site_->report("autostart-off");
  ASSERT_TRUE(off);
  EXPECT_EQ(*off, (json{{"disabled", resolved(nullptr)}, {"again", resolved(nullptr)}, {"after", resolved(false)}}));
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(ServicesInWebKit, GrantedPageRunsProgramsAndStreamsTheirOutput) {
  site_->open(GRANTED_APP, "/system.html?programs");
  auto page = site_->report("programs");
  ASSERT_TRUE(page);
  // A non-zero exit code is a result and not a failure: the promise resolves with code 3. The last
  // output line has no newline and must not gain one.
  EXPECT_EQ((*page)["executed"],
            resolved({{"code", 3}, {"signal", nullptr}, {"stdout", "out\na\nb"}, {"stderr", "err\n"}}));
  // Raw output comes as an array of byte values. The byte 255 cannot occur in UTF-8, so decoding
  // it as text would have changed it.
  EXPECT_EQ((*page)["raw"],
            resolved({{"code", 0}, {"signal", nullptr}, {"stdout", {255, 120}}, {"stderr", json::array()}}));
  EXPECT_EQ((*page)["env"],
            resolved({{"code", 0}, {"signal", nullptr}, {"stdout", "/\nfrom the page\n"}, {"stderr", ""}}));
  EXPECT_EQ((*page)["missing"], rejected("No such file or directory"));
  EXPECT_EQ((*page)["written"], resolved(nullptr));
  EXPECT_EQ((*page)["killed"], resolved(nullptr));
  // Lines arrive as separate events without their newlines. A process ended by a signal has no
  // exit code, so the code is null and the signal is 9, which is SIGKILL.
  EXPECT_EQ((*page)["events"], json::array({json::array({"stdout", "first line"}),
                                            json::array({"stdout", "second line"}),
                                            json::array({"close", {{"code", nullptr}, {"signal", 9}}})}));
  EXPECT_EQ((*page)["afterEnd"]["state"], "rejected");
  // The pid at the end of the message changes from run to run, so just the fixed part is compared.
  EXPECT_THAT((*page)["afterEnd"]["reason"].get<std::string>(), HasSubstr("no child process with pid"));
  // Process 1 exists on a running system but was not started by the page, so it must be treated
  // like an unknown pid.
  EXPECT_EQ((*page)["stranger"], rejected("no child process with pid 1"));
}

TEST_F(ServicesInWebKit, ExitFromAGrantedPageEndsTheApplicationWithTheCode) {
  site_->open(GRANTED_APP, "/system.html?exit");
  auto asked = site_->report("exit-asked");
  ASSERT_TRUE(asked);
  // 2147483648 is one more than the largest signed 32-bit integer. It must be rejected, not
  // wrapped to a negative exit code, and the application must still be running to report that.
  EXPECT_EQ((*asked)["badCode"], rejected("invalid args `code` for command `exit`: invalid value: integer "
                                          "`2147483648`, expected a 32-bit integer"));
  EXPECT_EQ(site_->exit_status(), 3);
}

TEST_F(ServicesInWebKit, RestartFromAGrantedPageStartsTheApplicationAgainAndEndsTheOldOne) {
  site_->open(GRANTED_APP, "/system.html?restart");
  ASSERT_TRUE(site_->report("restart-asked"));
  // The old instance has to end by itself and with success, although another one takes its place.
  EXPECT_EQ(site_->exit_status(), 0);
  // The new instance is no child of the test: its report to the site is all there is to see of it.
  bool second_start = false;
  // Polls the site's request list for up to a minute. The sleep stands in the loop's step, and the
  // flag stays set once a matching request has been seen.
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       !second_start && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
    for (const auto& request : site_->requests()) {
      second_start = second_start || request.target.find("second-start") != std::string::npos;
    }
  }
  EXPECT_TRUE(second_start) << "no new instance reported from the page";
  // It ends by itself; later tests need the application's name on the bus free again.
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       application_name_owned() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(application_name_owned());
}

// The updater commands, against the site's own update endpoint.
class UpdaterInWebKit : public ServicesInWebKit {
 protected:
  static constexpr const char* kManifestPath = "/downloads/app/latest.json";

  // A release archive: a tar.gz of one folder holding `marker`, signed with the test key.
  void make_release() {
    fs::create_directories(dir_ / "release" / "Trelmark-0.2.0");
    test_support::write_file(dir_ / "release" / "Trelmark-0.2.0" / "marker", "0.2.0");
    // With -C the names in the archive start at Trelmark-0.2.0 and not at the temporary folder's
    // path.
    ASSERT_EQ(std::system(("tar -C '" + (dir_ / "release").string() + "' -czf '" + archive().string() +
                           "' Trelmark-0.2.0")
                              .c_str()),
              0);
    auto signature = test_support::minisign_sign(archive());
    ASSERT_TRUE(signature);
    // Kept for manifest(), so make_release has to run before it. It is the whole signature file in
    // base64, the form that a manifest carries.
    signature_ = base64::encode(*signature);
  }
  fs::path archive() const { return dir_ / "release.tar.gz"; }
  std::string manifest(const std::string& version) const {
    // The smallest manifest that these tests need: a version and one platform, without notes or
    // date. The URL's path must be the one under which the tests serve the archive.
    return R"({"version":")" + version + R"(","platforms":{"darwin-x86_64-app":{"url":")" +
           TRELMARK_TEST_SITE_ORIGIN + R"(/downloads/release.tar.gz","signature":")" + signature_ + R"("}}})";
  }
  // The granted application copied into a folder of its own: an install replaces that folder.
  fs::path installed_app() {
    fs::create_directories(dir_ / "bundle");
    // Installing replaces the folder around the executable, so the tests run a copy and the built
    // application stays untouched.
    fs::copy_file(GRANTED_APP, dir_ / "bundle" / "services-granted-app", fs::copy_options::overwrite_existing);
    return dir_ / "bundle" / "services-granted-app";
  }
  std::vector<test::RecordedRequest> archive_requests() {
    std::vector<test::RecordedRequest> found;
    // Picks out the requests for the archive, leaving aside those for pages and the manifest, so
    // that tests can check how often it was fetched and with which headers.
    for (auto& request : site_->requests()) {
      if (request.path == "/downloads/release.tar.gz") found.push_back(request);
    }
    return found;
  }

  test_support::TempDir dir_{"trelmark-page-update"};
  std::string signature_;
};

TEST_F(UpdaterInWebKit, CheckOffersDowngradesOnlyWhenAskedAndReportsEveryFailure) {
  make_release();
  // Members out of order: the page gets them sorted; no "pub_date" and no "notes".
  const std::string text = R"({"version":"0.0.9","zeta":{"b":1,"a":[{"y":1,"x":2}]},"platforms":{"darwin-x86_64-app":)"
                           R"({"url":"https://trelmark.localhost:47443/x.tar.gz","signature":"c2ln"}}})";
  site_->open(GRANTED_APP, "/updater.html?check", {{kManifestPath, test::ServerResponse::json(text)}});
  auto page = site_->report("check");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["plain"], resolved(nullptr));
  // The expected rid is the word number and no particular value, as the id is not fixed. Missing
  // date and notes must appear as null.
  EXPECT_EQ((*page)["downgrade"],
            resolved({{"available", true},
                      {"rid", "number"},
                      {"currentVersion", "0.1.0"},
                      {"version", "0.0.9"},
                      {"date", nullptr},
                      {"body", nullptr},
                      {"rawJson", R"({"platforms":{"darwin-x86_64-app":{"signature":"c2ln","url":)"
                                  R"("https://trelmark.localhost:47443/x.tar.gz"}},"version":"0.0.9",)"
                                  R"("zeta":{"a":[{"x":2,"y":1}],"b":1}})"}}));
  EXPECT_EQ((*page)["target"],
            rejected("the platform `nowhere` was not found in the response `platforms` object"));
  // For these two only the rejection counts; their messages are not compared.
  EXPECT_EQ((*page)["proxy"]["state"], "rejected");
  EXPECT_EQ((*page)["badHeader"]["state"], "rejected");
  EXPECT_EQ((*page)["badTimeout"], rejected("invalid args `timeout` for command `check`: invalid value: integer "
                                            "`-1`, expected a 64-bit unsigned integer"));
  // plain, downgrade and target reach the server; the bad proxy and the bad header fail before any request.
  int checks = 0;
  for (const auto& request : site_->requests()) checks += request.path == kManifestPath ? 1 : 0;
  // A bad time-out is no request either, as it is rejected while the arguments are read. That
  // leaves three of the six calls.
  EXPECT_EQ(checks, 3);
  EXPECT_FALSE(site_->exit_status(0ms));
}

TEST_F(UpdaterInWebKit, DownloadSendsItsProgressInOrderWithTheChecksHeadersButNotItsTimeout) {
  make_release();
  const std::string bytes = test_support::read_file(archive());
  // The division rounds down and the last piece takes the remainder: 200 bytes would be sent as
  // 66, 66 and 68.
  const std::size_t third = bytes.size() / 3;
  test::ServerResponse file;
  file.pieces = {bytes.substr(0, third), bytes.substr(third, third), bytes.substr(2 * third)};
  file.piece_delay = 2;  // the whole download outlasts the check's time-out
  site_->open(GRANTED_APP, "/updater.html?download",
              {{kManifestPath, test::ServerResponse::json(manifest("0.2.0"))}, {"/downloads/release.tar.gz", file}});
  auto page = site_->report("download");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["downloaded"], resolved_undefined());
  // One Progress event is expected for each piece, which works because the delay keeps the pieces
  // apart on their way. The three lengths add up to the announced total.
  EXPECT_EQ((*page)["events"], (json{
                                   {{"event", "Started"}, {"data", {{"contentLength", bytes.size()}}}},
                                   {{"event", "Progress"}, {"data", {{"chunkLength", third}}}},
                                   {{"event", "Progress"}, {"data", {{"chunkLength", third}}}},
                                   {{"event", "Progress"}, {"data", {{"chunkLength", bytes.size() - 2 * third}}}},
                                   {{"event", "Finished"}},
                               }));
  EXPECT_EQ((*page)["info"]["version"], "0.2.0");
  EXPECT_EQ((*page)["wrongKind"], rejected("The resource id 12345 is invalid."));
  auto requests = archive_requests();
  // One download must cause one request, and that request must carry the header given to the
  // check.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-check"), "kept");
}

TEST_F(UpdaterInWebKit, InstallConsumesTheDownloadedPackageAndNothingRestarts) {
  make_release();
  // The copy's folder is what gets replaced, so the marker is looked for there afterwards.
  const fs::path app = installed_app();
  test::ServerResponse file;
  file.file = archive();
  site_->open(app, "/updater.html?install",
              {{kManifestPath, test::ServerResponse::json(manifest("0.2.0"))}, {"/downloads/release.tar.gz", file}});
  auto page = site_->report("install");
  ASSERT_TRUE(page);
  // The package's id is chosen at run time, so the expected message is built from the id that the
  // page reports.
  const std::string invalid = "The resource id " + std::to_string((*page)["bytesRid"].get<std::uint32_t>()) +
                              " is invalid.";
  EXPECT_EQ((*page)["early"], rejected("Error: Update.install called before Update.download"));
  // More than two means Started, at least one Progress and Finished. How many pieces a file
  // arrives in is not fixed.
  EXPECT_GT((*page)["events"].get<int>(), 2);
  EXPECT_EQ((*page)["swapped"], rejected(invalid));
  EXPECT_EQ((*page)["installed"], resolved(nullptr));
  // A second install with the same id must fail, since the first one used the package up.
  EXPECT_EQ((*page)["again"], rejected(invalid));
  // The marker lies directly in the folder, so the archive's top folder was dropped and its
  // content took the place of the old one.
  EXPECT_EQ(test_support::read_file(dir_ / "bundle" / "marker"), "0.2.0");
  // The download's own headers replaced the check's, both pairs sent.
  auto requests = archive_requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::string> sent;
  // Goes through the full header list, since the same name is sent twice and both values are
  // needed. Both spellings are accepted because header names do not depend on case.
  for (const auto& [name, value] : requests[0].headers) {
    if (name == "x-download" || name == "X-Download") sent.push_back(value);
  }
  EXPECT_THAT(sent, UnorderedElementsAre("replaced", "twice"));
  // Waits two seconds for an exit that must not come. An immediate look could miss an application
  // that is just about to end.
  EXPECT_FALSE(site_->exit_status(2s)) << "the application ended (or restarted) after an install";
}

TEST_F(UpdaterInWebKit, DownloadAndInstallInstallsInOneCall) {
  make_release();
  const fs::path app = installed_app();
  test::ServerResponse file;
  file.file = archive();
  // The response gives no length, so the Started event must report null instead of a number.
  file.length = test::BodyLength::None;
  site_->open(app, "/updater.html?download-and-install",
              {{kManifestPath, test::ServerResponse::json(manifest("0.2.0"))}, {"/downloads/release.tar.gz", file}});
  auto page = site_->report("download-and-install");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["installed"], resolved_undefined());
  // Started, at least one Progress and Finished. Only the first and the last are compared, as the
  // number and size of the pieces between them can vary.
  ASSERT_GE((*page)["events"].size(), 3u);
  EXPECT_EQ((*page)["events"].front(), (json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  EXPECT_EQ((*page)["events"].back(), (json{{"event", "Finished"}}));
  EXPECT_EQ(test_support::read_file(dir_ / "bundle" / "marker"), "0.2.0");
  EXPECT_FALSE(site_->exit_status(2s)) << "the application ended (or restarted) after an install";
}

}  // namespace
}  // namespace trelmark::testing
