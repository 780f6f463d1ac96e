// Download speed: a 100 MiB release archive fetched from the loopback HTTPS server by the updater's download
// against the curl tool on the same URL, plus the signature verification on its own; medians of alternating runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "UpdateServer.h"
#include "base/Base64.h"
#include "config/BuildSettings.h"
#include "support/Files.h"
#include "support/Signing.h"
#include "support/TempDir.h"
#include "update/Download.h"
#include "update/Minisign.h"

namespace {

using namespace trelmark;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kArchiveSize = 100u << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

std::string run_capturing(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pclose(pipe) != 0) out.clear();
  }
  return out;
}

// Incompressible bytes, so nothing on the way can shrink them.
void write_archive(const std::filesystem::path& path) {
  std::vector<std::uint64_t> words(kArchiveSize / sizeof(std::uint64_t));
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& word : words) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    word = state;
  }
  test_support::write_file(path, {reinterpret_cast<const char*>(words.data()), kArchiveSize});
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Removed on every way out, the error paths too: the archive alone is 100 MiB.
  const test_support::TempDir work("trelmark-bench-download");
  const std::filesystem::path archive = work / "release.tar.gz";
  const std::filesystem::path fixtures = TRELMARK_FIXTURES;
  write_archive(archive);
  const auto signature = test_support::minisign_sign(archive);
  if (!signature) {
    std::cerr << "minisign could not sign the archive\n";
    return 1;
  }

  test::UpdateServer server;
  server.route("/release.tar.gz", {.file = archive});
  const std::string url = server.url("/release.tar.gz");

  update::AvailableUpdate release{.download_url = url::Url::parse(url).value()};
  release.signature = base64::encode(*signature);
  release.settings.pubkey = std::string(config::build_settings().update_pubkey);
  auto ignore_chunk = [](std::size_t, std::optional<std::uint64_t>) {};
  auto ignore_finish = [] {};
  // curl's own transfer time, without its start-up. Writing the file is the work that matches ours (the bytes
  // are kept); /dev/null shows the transfer alone.
  auto curl_command = [&](const std::filesystem::path& output) {
    return "curl -s -o '" + output.string() + "' -w '%{time_total}' --cacert '" +
           (fixtures / "tls" / "ca.pem").string() + "' '" + url + "'";
  };
  const std::filesystem::path curl_file = work / "curl-output";

  std::vector<double> ours, curl_to_file, curl_to_null, verify, both;
  for (int i = 0; i <= runs; ++i) {  // the first round warms caches and is not counted
    double fetched = 0, checked = 0, downloaded = 0;
    {
      auto start = Clock::now();
      auto bytes = update::fetch_unverified(release, ignore_chunk, ignore_finish);
      fetched = seconds_since(start);
      if (!bytes || bytes->size() != kArchiveSize) {
        std::cerr << "download failed: " << (bytes ? "short body" : bytes.error().text) << "\n";
        return 1;
      }
      start = Clock::now();
      auto verified = update::verify_minisign(bytes->view(), release.signature, release.settings.pubkey);
      checked = seconds_since(start);
      if (!verified) {
        std::cerr << "verification failed: " << verified.error().text << "\n";
        return 1;
      }
    }
    {
      auto start = Clock::now();
      auto whole = update::download(release, ignore_chunk, ignore_finish);
      downloaded = seconds_since(start);
      if (!whole) return 1;
    }
    const std::string to_file = run_capturing(curl_command(curl_file));
    std::filesystem::remove(curl_file);
    const std::string to_null = run_capturing(curl_command("/dev/null"));
    if (to_file.empty() || to_null.empty()) {
      std::cerr << "curl failed\n";
      return 1;
    }
    if (i == 0) continue;
    ours.push_back(fetched);
    verify.push_back(checked);
    both.push_back(downloaded);
    curl_to_file.push_back(std::stod(to_file));
    curl_to_null.push_back(std::stod(to_null));
  }

  const double ours_s = median(ours), file_s = median(curl_to_file), null_s = median(curl_to_null);
  std::printf("download 100MiB: ours %.3f s, curl -o file %.3f s (%.2fx, target <= 1.05x)\n", ours_s, file_s,
              ours_s / file_s);
  std::printf("download 100MiB: ours %.3f s, curl -o /dev/null %.3f s (%.2fx; curl keeps nothing)\n", ours_s,
              null_s, ours_s / null_s);
  std::printf("verify 100MiB (minisign, prehashed): %.3f s\n", median(verify));
  std::printf("download and verify 100MiB: %.3f s\n", median(both));
  std::printf("(medians of %d runs)\n", runs);
  return 0;
}
