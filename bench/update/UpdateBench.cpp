// Verification against the minisign tool on the same archive and signature, and the peak resident memory of a
// whole update against the loopback HTTPS server; medians of alternating runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "UpdateServer.h"
#include "base/Base64.h"
#include "config/BuildSettings.h"
#include "support/Files.h"
#include "support/Signing.h"
#include "update/ArchiveBytes.h"
#include "update/Check.h"
#include "update/DownloadAndInstall.h"
#include "update/Minisign.h"
#include "update/UpdateClient.h"
#include "update/UpdaterSettings.h"

extern char** environ;

namespace {

using namespace trelmark;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kFixtures = TRELMARK_FIXTURES;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Runs a command; returns its wall time in seconds, or -1 when it failed.
double time_command(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return -1;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Our verification as the tool does its work: read the file, then verify it. The bytes go into the buffer a
// download fills (update/ArchiveBytes.h), as they would before an installation.
double time_ours(const fs::path& archive, const std::string& signature, const std::string& pubkey) {
  auto start = Clock::now();
  update::ArchiveBytes bytes;
  bytes.reserve(fs::file_size(archive));
  int fd = open(archive.c_str(), O_RDONLY);
  std::vector<char> chunk(1 << 20);
  for (ssize_t n; fd >= 0 && (n = read(fd, chunk.data(), chunk.size())) > 0;) {
    bytes.append({chunk.data(), static_cast<std::size_t>(n)});
  }
  if (fd >= 0) close(fd);
  bool ok = update::verify_minisign(bytes.view(), signature, pubkey).has_value();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? seconds : -1;
}

// One whole update in a child process (so that its peak is its own): check, download, verify and install into
// a fresh bundle. Returns the child's peak resident memory in MiB, or -1.
double update_peak_mib(const std::string& endpoint, const fs::path& work) {
  fs::path bundle = work / "Installed.app";
  fs::remove_all(bundle);
  fs::create_directories(bundle / "Contents" / "MacOS");
  test_support::write_file(bundle / "Contents" / "MacOS" / "trelmark-app", "old");
  pid_t pid = fork();
  if (pid == 0) {
    update::UpdaterContext context;
    context.current_version = SemVer::parse("0.1.0").value();
    auto settings = update::read_updater_settings(
        nlohmann::json{{"endpoints", {endpoint}}, {"pubkey", std::string(config::build_settings().update_pubkey)}});
    if (!settings) _exit(2);
    context.settings = std::move(*settings);
    context.executable_path = bundle / "Contents" / "MacOS" / "trelmark-app";
    auto client = update::make_update_client(context);
    auto found = client ? update::check(*client) : std::unexpected(client.error());
    if (!found || !*found) _exit(3);
    auto done = update::download_and_install(
        **found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, {});
    _exit(done ? 0 : 4);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_update ARCHIVE [RUNS]\n");
    return 2;
  }
  const fs::path archive = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path work = archive.parent_path();
  const fs::path signature_file = archive.string() + ".minisig";
  const fs::path pub = kFixtures / "minisign" / "test.pub";
  const auto signature_text = test_support::minisign_sign(archive);
  if (!signature_text) {
    std::fprintf(stderr, "minisign could not sign the archive\n");
    return 1;
  }
  const std::string signature = base64::encode(*signature_text);
  const std::string pubkey = base64::encode(test_support::read_file(pub));
  const double archive_mib = static_cast<double>(fs::file_size(archive)) / (1024.0 * 1024.0);

  std::vector<double> ours, tool;
  for (int i = 0; i <= runs; ++i) {  // the first round warms the page cache and is not counted
    double a = time_ours(archive, signature, pubkey);
    double b = time_command({"minisign", "-Vm", archive.string(), "-p", pub.string(), "-x", signature_file.string()});
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "verification failed\n");
      return 1;
    }
    if (i == 0) continue;
    ours.push_back(a);
    tool.push_back(b);
  }
  const double ours_s = median(ours), tool_s = median(tool);
  std::printf("verify %.0fMiB: ours %.3f s, minisign -Vm %.3f s (%.2fx, target <= 1.05x)\n", archive_mib, ours_s,
              tool_s, ours_s / tool_s);

  test::UpdateServer server;
  const std::string manifest = nlohmann::json{
      {"version", "0.2.0"},
      {"platforms", {{"darwin-x86_64-app", {{"url", server.url("/release.tar.gz")}, {"signature", signature}}}}}}
                                   .dump();
  server.route("/latest.json", test::ServerResponse::json(manifest));
  server.route("/release.tar.gz", {.file = archive});
  std::vector<double> peaks;
  for (int i = 0; i < runs; ++i) {
    double peak = update_peak_mib(server.url("/latest.json"), work);
    if (peak < 0) {
      std::fprintf(stderr, "the update failed\n");
      return 1;
    }
    peaks.push_back(peak);
  }
  const double peak = median(peaks);
  std::printf("whole update, %.0fMiB archive: peak resident %.0f MiB, archive + 48 MiB = %.0f MiB (%s)\n", archive_mib,
              peak, archive_mib + 48, peak <= archive_mib + 48 ? "within target" : "over target");
  std::printf("(medians of %d runs)\n", runs);
  return 0;
}
