// The self-update at start, end to end, with real processes, a real HTTPS server, real archives and signatures.
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "UpdateServer.h"
#include "base/Base64.h"
#include "support/AppProcess.h"
#include "support/Files.h"
#include "support/Signing.h"
#include "support/TempDir.h"

namespace trelmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

const fs::path kFixtures = TRELMARK_FIXTURES;
const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;
const std::vector<std::string> kArguments = {"--flag", "two words"};

std::string info_plist(const std::string& executable) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "  <key>CFBundleExecutable</key>\n  <string>" + executable + "</string>\n</dict>\n</plist>\n";
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class UpdateAtStart : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle = dir / "Trelmark.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(APP_EXECUTABLE, bundle / "Contents" / "MacOS" / "trelmark-app");
    write_file(bundle / "Contents" / "Info.plist", info_plist("trelmark-app"));
    record = dir / "record";
    setenv("RECORD_FILE", record.c_str(), 1);

    // The release: a bundle whose executable has another name, packed by tar and gzip under a top folder of
    // another name.
    fs::path release = dir / "release" / "Trelmark-0.2.0.app";
    fs::create_directories(release / "Contents" / "MacOS");
    fs::copy_file(ARGUMENT_RECORDER, release / "Contents" / "MacOS" / "trelmark-next");
    write_file(release / "Contents" / "Info.plist", info_plist("trelmark-next"));
    archive = dir / "release.tar.gz";
    run("tar -C '" + (dir / "release").string() + "' -czf '" + archive.string() + "' Trelmark-0.2.0.app");
  }

  // Signs the archive with a test key and serves the manifest and the archive.
  void publish(test::UpdateServer& server, const fs::path& secret_key) {
    const auto signature = test_support::minisign_sign(archive, secret_key);
    ASSERT_TRUE(signature) << "minisign could not sign " << archive;
    std::string manifest = R"({"version":"0.2.0","notes":"next","platforms":{"darwin-x86_64-app":{"url":")" + kSite +
                           R"(/downloads/release.tar.gz","signature":")" + base64::encode(*signature) +
                           R"("}}})";
    server.route("/downloads/app/latest.json", test::ServerResponse::json(manifest));
    test::ServerResponse file;
    file.file = archive;
    server.route("/downloads/release.tar.gz", file);
  }

  std::unique_ptr<AppProcess> start() {
    return std::make_unique<AppProcess>((bundle / "Contents" / "MacOS" / "trelmark-app").string(), kArguments);
  }

  // The application ended with 0, its bundle now holds the release's executable in place of its own, and that
  // executable was started with the same arguments.
  void expect_restarted_into_release(AppProcess& app) {
    EXPECT_EQ(app.wait_exit(60s), 0) << app.stderr_text();
    ASSERT_TRUE(wait_until([&] { return fs::exists(record) && !read_file(record).empty(); }, 20s));
    EXPECT_EQ(read_file(record), "recorder\n--flag\ntwo words");
    EXPECT_TRUE(fs::exists(bundle / "Contents" / "MacOS" / "trelmark-next"));
    EXPECT_FALSE(fs::exists(bundle / "Contents" / "MacOS" / "trelmark-app"));
  }

  bool downloaded(test::UpdateServer& server) {
    for (const auto& request : server.requests()) {
      if (request.path == "/downloads/release.tar.gz") return true;
    }
    return false;
  }

  const test_support::TempDir scratch{"trelmark-e2e"};
  const fs::path dir = scratch.path();
  fs::path bundle, record, archive;
};

TEST_F(UpdateAtStart, InstallsTheNewBundleAndRestartsIntoItsExecutableWithTheSameArguments) {
  test::UpdateServer server({.port = TRELMARK_TEST_SITE_PORT});
  publish(server, test_support::test_secret_key());
  auto app = start();
  ASSERT_NO_FATAL_FAILURE(expect_restarted_into_release(*app));
  // The bundle at the same path now is the release.
  EXPECT_EQ(read_file(bundle / "Contents" / "Info.plist"), info_plist("trelmark-next"));
  // Nothing of the installation is left beside the bundle.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".trelmark")) << entry.path();
  }
  EXPECT_EQ(app->stderr_text(), "");
}

// The maker's way: the release tool packs, signs and publishes the bundle into the server's folder, manifest and
// all, and the application installs it from there.
TEST_F(UpdateAtStart, AReleasePublishedByTheReleaseToolIsInstalled) {
  const fs::path site = dir / "site";
  run(std::string(RELEASE_TOOL) + " publish '" + (dir / "release" / "Trelmark-0.2.0.app").string() + "' -s '" +
      test_support::test_secret_key().string() + "' --public-key '" + (kFixtures / "minisign" / "test.pub").string() +
      "' --version 0.2.0 --notes next --base-url " + kSite + "/downloads/app/ -o '" +
      (site / "downloads" / "app").string() + "' >/dev/null");
  test::UpdateServer server({.port = TRELMARK_TEST_SITE_PORT, .static_dir = site});
  auto app = start();
  ASSERT_NO_FATAL_FAILURE(expect_restarted_into_release(*app));
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  EXPECT_THAT(paths, ::testing::Contains("/downloads/app/Trelmark-0.2.0.tar.gz"));
}

TEST_F(UpdateAtStart, ASignatureByAnotherKeyInstallsNothingAndTheApplicationRunsOn) {
  test::UpdateServer server({.port = TRELMARK_TEST_SITE_PORT});
  publish(server, kFixtures / "minisign" / "other-test-only.key");
  auto app = start();
  ASSERT_TRUE(wait_until([&] { return downloaded(server); }, 60s)) << "the release was never downloaded";
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(app->running()) << app->stderr_text();
  EXPECT_TRUE(fs::exists(bundle / "Contents" / "MacOS" / "trelmark-app"));
  EXPECT_FALSE(fs::exists(bundle / "Contents" / "MacOS" / "trelmark-next"));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(app->stderr_text(), "");
}

// A failed check leaves the application running, and the diagnostic log, when asked for, says why. A manifest the
// JSON reader cannot hold (a number beyond a double) once aborted the application at every start; an answer with
// another status than success names the status.
TEST_F(UpdateAtStart, AFailedCheckLeavesTheApplicationRunningAndTheLogSaysWhy) {
  const struct {
    test::ServerResponse answer;
    std::string logged;
  } cases[] = {
      {test::ServerResponse::json(R"({"version":"0.2.0","notes":"n","size":1e400,"platforms":{}})"),
       "failed to deserialize update response: error decoding response body: .*number overflow parsing '1e400'.*"},
      {test::ServerResponse::status_only(503), "update endpoint did not respond with a successful status code: 503"},
  };
  for (const auto& [answer, logged] : cases) {
    SCOPED_TRACE(logged);
    test::UpdateServer server({.port = TRELMARK_TEST_SITE_PORT});
    server.route("/downloads/app/latest.json", answer);
    setenv("TRELMARK_LOG", "error", 1);
    auto app = start();
    unsetenv("TRELMARK_LOG");
    auto asked = [&] {
      for (const auto& request : server.requests()) {
        if (request.path == "/downloads/app/latest.json") return true;
      }
      return false;
    };
    ASSERT_TRUE(wait_until(asked, 60s)) << "the manifest was never asked for";
    ASSERT_TRUE(wait_until([&] { return app->stderr_text().find('\n') != std::string::npos; }, 20s))
        << "no diagnostic record; running: " << app->running();
    EXPECT_TRUE(app->running());
    EXPECT_THAT(app->stderr_text(), ::testing::MatchesRegex("[-0-9T:.]+Z ERROR " + logged + "\n"));
    EXPECT_TRUE(fs::exists(bundle / "Contents" / "MacOS" / "trelmark-app"));
  }
}

TEST_F(UpdateAtStart, WithTheServerDownNothingHappensAndNothingIsPrinted) {
  auto app = start();
  std::this_thread::sleep_for(8s);
  EXPECT_TRUE(app->running()) << app->stderr_text();
  EXPECT_TRUE(fs::exists(bundle / "Contents" / "MacOS" / "trelmark-app"));
  EXPECT_EQ(app->stderr_text(), "");
}

}  // namespace
}  // namespace trelmark::testing
