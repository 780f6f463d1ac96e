// The service sets inside the application on the headless front-end, which stands in for macOS where the two
// differ: launch at login writes the launch agent's property list, and links go to "open"-style arguments.
#include <gmock/gmock.h>

#include <chrono>
#include <deque>
#include <thread>

#include "PageNames.h"
#include "bridge/AccessAuthority.h"
#include "bridge/Capability.h"
#include "config/AppContext.h"
#include "config/BuildSettings.h"
#include "services/Launcher.h"
#include "support/ShellHarness.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "url/Url.h"

namespace trelmark::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;

// The build's grants, with the services the site is refused granted as well.
Result<std::shared_ptr<bridge::AccessAuthority>> granted_authority() {
  auto site = url::Url::parse(config::build_settings().site_origin);
  if (!site) return std::unexpected(site.error());
  bridge::PermissionCatalog catalog = bridge::builtin_catalog();
  bridge::Capability capability = bridge::builtin_capability(site->hostname());
  for (const char* permission : {"autostart:default", "process:default"}) {
    capability.permissions.emplace_back(permission);
  }
  auto table = bridge::resolve_capability(catalog, capability);
  if (!table) return std::unexpected(table.error());
  return std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
}

// Runs page calls one after the other (each once the previous one is answered) and records "status body".
class ServicesHeadless : public ShellTest {
 protected:
  ServicesHeadless() {
    options.build_context = []() -> Result<config::AppContext> {
      auto context = config::build_context();
      if (!context) return context;
      auto authority = granted_authority();
      if (!authority) return std::unexpected(authority.error());
      context->authority = std::move(*authority);
      return context;
    };
  }

  struct Call {
    std::string cmd, body;
    std::function<void()> before = {};  // runs just before the call is sent
  };

  // The answers; `exit_after` ends the application with 0 after the last answer.
  int run_calls(std::vector<Call> calls, bool exit_after = true) {
    options.start_update_task = [this](const ApplicationHandle& handle) { app = handle; };
    steps.push_back([this, calls, exit_after](HeadlessPlatform& platform, platform::EventSink&) {
      auto queue = std::make_shared<std::deque<Call>>(calls.begin(), calls.end());
      auto* webview = &platform.window("main")->headless_webview();
      // Each pending answer holds the chain; the chain itself holds only a weak handle, so it ends with the last.
      auto next = std::make_shared<std::function<void()>>();
      *next = [this, queue, webview, weak = std::weak_ptr(next), exit_after] {
        if (queue->empty()) {
          if (exit_after) app->exit(0);
          return;
        }
        Call call = std::move(queue->front());
        queue->pop_front();
        if (call.before) call.before();
        platform::HttpHeaders headers{{"Content-Type", "application/json"},
                                      {std::string(names::INVOKE_KEY_HEADER), app->invoke_key()},
                                      {"Origin", kSite},
                                      {std::string(names::CALLBACK_HEADER), "1"},
                                      {std::string(names::ERROR_HEADER), "2"}};
        webview->request(std::string(names::IPC_SCHEME),
                         {"POST", "ipc://localhost/" + call.cmd, headers, call.body},
                         [this, next = weak.lock()](platform::SchemeResponse response) {
                           std::string status = "<none>";
                           for (const auto& h : response.headers) {
                             if (h.name == names::RESPONSE_STATUS_HEADER) status = h.value;
                           }
                           answers.push_back(status + " " + response.body);
                           (*next)();
                         });
      };
      (*next)();
    });
    return run();
  }

  std::optional<ApplicationHandle> app;
  std::vector<std::string> answers;
};

TEST_F(ServicesHeadless, LaunchAtLoginWritesTheLaunchAgentPropertyList) {
  test_support::TempDir home;
  fs::create_directory(home / "Library");
  const std::string old_home = std::getenv("HOME");
  setenv("HOME", home.path().c_str(), 1);
  const fs::path plist = home / "Library/LaunchAgents/Trelmark.plist";
  std::string written;
  int status = run_calls({
      {"plugin:autostart|is_enabled", "{}"},
      {"plugin:autostart|enable", "{}"},
      {"plugin:autostart|is_enabled", "{}", [&] { written = test_support::read_file(plist); }},
      {"plugin:autostart|disable", "{}"},
      {"plugin:autostart|disable", "{}"},
      {"plugin:autostart|is_enabled", "{}"},
  });
  setenv("HOME", old_home.c_str(), 1);
  EXPECT_EQ(status, 0);
  EXPECT_THAT(answers, ElementsAre("ok false", "ok null", "ok true", "ok null", "ok null", "ok false"));
  services::Launcher launcher{"Trelmark", fs::canonical("/proc/self/exe").string(), {}};
  EXPECT_EQ(written, services::launch_agent_plist(launcher));
  EXPECT_FALSE(fs::exists(plist));
}

TEST_F(ServicesHeadless, ExitAnswersAndThenEndsTheLoopWithTheCode) {
  int status = run_calls({{"plugin:process|exit", R"({"code":3})"}}, false);
  EXPECT_EQ(status, 3);
  EXPECT_THAT(answers, ElementsAre("ok null"));
}

TEST_F(ServicesHeadless, NotificationsAndLinksReachTheFrontEnd) {
  test_support::TempDir dir;
  setenv("RECORD_FILE", (dir / "record").c_str(), 1);
  configure = [](HeadlessPlatform& platform) { platform.opener = {DETACHED_PROBE}; };
  int status = run_calls({
      {"plugin:notification|notify", R"({"options":{"body":"b","sound":"Glass"}})"},
      {"plugin:shell|open", R"({"path":"https://trelmark.in/x","with":"SAFARI"})"},
  });
  EXPECT_EQ(status, 0);
  EXPECT_THAT(answers, ElementsAre("ok null", "ok null"));
  // Posting runs beside the answer: it is recorded by the time the application has ended.
  EXPECT_TRUE(saw("notification Trelmark|b|Glass"));
  EXPECT_TRUE(saw("open https://trelmark.in/x with Safari"));
  for (int i = 0; i < 2000 && !test_support::read_file(dir / "record").ends_with("end\n"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(test_support::read_file(dir / "record"), HasSubstr("arg https://trelmark.in/x\narg -a\narg Safari\n"));
}

}  // namespace
}  // namespace trelmark::testing
