// The main window when the site cannot be reached, in a real WebKit page under Xvfb: our own page appears and the
// site comes back by itself, without a restart and without a click; a certificate for another host shows the
// TLS page, which nothing but Retry leaves; the offline page gets nothing from the bridge.
#include <gmock/gmock.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "UpdateServer.h"
#include "support/AppProcess.h"
#include "url/PercentEncoding.h"

namespace trelmark::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using nlohmann::json;

constexpr std::string_view kReportPrefix = "/report?";
const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;

// The reports named `name` that `server` has received, in order.
std::vector<json> reports(test::UpdateServer& server, std::string_view name) {
  std::vector<json> found;
  for (const auto& request : server.requests()) {
    if (!request.target.starts_with(kReportPrefix)) continue;
    auto report = json::parse(url::percent_decode(request.target.substr(kReportPrefix.size())), nullptr, false);
    if (report.is_object() && report.value("name", "") == name) found.push_back(report.value("data", json()));
  }
  return found;
}

test::ServerResponse no_content() { return test::ServerResponse::status_only(204); }

// Which offline page the watch script should click Retry on ("" for none).
test::ServerResponse click(const std::string& page) {
  auto response = test::ServerResponse::json(json{{"page", page}}.dump());
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  return response;
}

class Offline : public ::testing::Test {
 protected:
  void SetUp() override {
    observer = std::make_unique<test::UpdateServer>(test::ServerOptions{.plain_http = true});
    observer->route("/report", no_content());
    observer->route("/click", click(""));
    setenv("TRELMARK_OBSERVER", observer->origin().c_str(), 1);
    setenv("TRELMARK_LOG", "debug", 1);
  }
  void TearDown() override {
    if (HasFailure() && app) ADD_FAILURE() << "the application's standard error:\n" << app->stderr_text();
    app.reset();
    site.reset();
  }

  // The test site on its fixed port, with the given certificate (the test site's own when empty).
  void start_site(const std::string& cert = "", const std::string& key = "") {
    site = std::make_unique<test::UpdateServer>(test::ServerOptions{
        .port = TRELMARK_TEST_SITE_PORT, .static_dir = SITE_DIR, .cert = cert, .key = key});
    site->route("/report", no_content());
  }
  void start_app(const std::string& page) { app = std::make_unique<AppProcess>(OFFLINE_APP, std::vector{page}); }

  // Waits for the `count`-th report `name` from `server`; none when it does not come in time or the app ends.
  std::optional<json> wait_report(test::UpdateServer& server, std::string_view name, std::size_t count = 1,
                                  std::chrono::milliseconds timeout = 90s) {
    std::optional<json> found;
    wait_until([&] {
      auto all = reports(server, name);
      if (all.size() >= count) found = all[count - 1];
      return found.has_value() || !app->running();
    }, timeout);
    return found;
  }

  // Every call of the offline page is refused: on the ipc scheme its opaque origin ("null") is no URL at all;
  // through the message handler, its document (about:blank) is a remote origin that nothing is granted to.
  static void expect_no_grant(const json& page) {
    for (const char* route : {"calls", "messageCalls"}) {
      const json& calls = page[route];
      ASSERT_TRUE(calls.is_object()) << route << ": " << calls;
      EXPECT_EQ(calls.size(), 6u);
      for (const auto& [cmd, outcome] : calls.items()) {
        std::string refusal = std::string(route) == "calls" ? "Origin header is not a valid URL"
                                                             : "Command " + cmd + " not allowed by ACL";
        EXPECT_EQ(outcome, json({{"rejected", refusal}})) << route << " " << cmd;
      }
    }
  }

  std::unique_ptr<test::UpdateServer> observer;
  std::unique_ptr<test::UpdateServer> site;
  std::unique_ptr<AppProcess> app;
};

TEST_F(Offline, TheSiteStoppedAndStartedAgainShowsOurPageThenTheSiteWhereTheUserWasGoing) {
  start_site();
  start_app("/start.html");
  auto first = wait_report(*site, "site");
  ASSERT_TRUE(first) << "the site never loaded";
  EXPECT_EQ((*first)["href"], kSite + "/start.html");

  // The page notices the site gone and goes on to another page of it: that load fails.
  site.reset();
  auto page = wait_report(*observer, "offline");
  ASSERT_TRUE(page) << "the offline page never appeared";
  EXPECT_EQ((*page)["kind"], "unreachable");
  EXPECT_EQ((*page)["heading"], "Trelmark can't be reached right now");
  EXPECT_THAT((*page)["message"].get<std::string>(), HasSubstr("try again by itself"));
  EXPECT_THAT((*page)["detail"].get<std::string>(), HasSubstr("Connection refused"));
  EXPECT_EQ((*page)["retry"], "Retry");
  EXPECT_EQ((*page)["address"], kSite + "/after.html?from=start");
  EXPECT_EQ((*page)["origin"], "null") << "the offline page must have an opaque origin of its own";
  expect_no_grant(*page);

  // Back again: the window gets there by itself, at the address it was loading.
  start_site();
  auto back = wait_report(*site, "site");
  ASSERT_TRUE(back) << "the site did not come back by itself";
  EXPECT_EQ((*back)["href"], kSite + "/after.html?from=start");
  EXPECT_TRUE(reports(*observer, "clicked").empty());
  EXPECT_TRUE(app->running());
  EXPECT_THAT(app->stderr_text(), HasSubstr("next attempt in 2 s"));
}

TEST_F(Offline, AServerErrorOnTheDocumentShowsOurPageUntilTheSiteAnswers) {
  start_site();
  site->route("/start.html", test::ServerResponse::status_only(503));
  start_app("/start.html");
  auto page = wait_report(*observer, "offline");
  ASSERT_TRUE(page) << "the offline page never appeared";
  EXPECT_EQ((*page)["kind"], "unreachable");
  EXPECT_THAT((*page)["detail"].get<std::string>(), HasSubstr("HTTP 503"));
  EXPECT_EQ((*page)["address"], kSite + "/start.html");

  site->reset();
  site->route("/report", no_content());
  auto back = wait_report(*site, "site");
  ASSERT_TRUE(back) << "the site did not come back by itself";
  EXPECT_EQ((*back)["href"], kSite + "/start.html");
}

TEST_F(Offline, ACertificateForAnotherHostShowsTheTlsPageWhichOnlyRetryLeaves) {
  const std::string tls = std::string(TRELMARK_FIXTURES) + "/tls/";
  start_site(tls + "other-host.pem", tls + "other-host-test-only.key");
  start_app("/start.html");
  auto page = wait_report(*observer, "offline");
  ASSERT_TRUE(page) << "the TLS page never appeared";
  EXPECT_EQ((*page)["kind"], "tls");
  EXPECT_EQ((*page)["heading"], "The connection isn't private");
  EXPECT_THAT((*page)["message"].get<std::string>(), HasSubstr("won't try again by itself"));
  EXPECT_THAT((*page)["detail"].get<std::string>(), HasSubstr("the certificate is for another site"));
  EXPECT_EQ((*page)["address"], kSite + "/start.html");
  expect_no_grant(*page);

  // Longer than the first two back-off steps together: no attempt of its own.
  std::this_thread::sleep_for(8s);
  EXPECT_EQ(reports(*observer, "offline").size(), 1u) << "the TLS failure was tried again without the user";
  EXPECT_TRUE(site->requests().empty()) << "a request went past the certificate";

  // Retry tries once, and stops at the same page again.
  observer->route("/click", click((*page)["id"]));
  auto again = wait_report(*observer, "offline", 2);
  ASSERT_TRUE(again) << "Retry did not try again";
  EXPECT_EQ((*again)["kind"], "tls");
  std::this_thread::sleep_for(8s);
  EXPECT_EQ(reports(*observer, "offline").size(), 2u);

  // With the site's own certificate back, Retry reaches the site.
  site.reset();
  start_site();
  observer->route("/click", click((*again)["id"]));
  auto back = wait_report(*site, "site");
  ASSERT_TRUE(back) << "Retry did not reach the site";
  EXPECT_EQ((*back)["href"], kSite + "/start.html");
  EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace trelmark::testing
