// Shared pieces of the update tests.
#include "update/UpdateTestSupport.h"

#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "config/BuildSettings.h"
#include "support/Files.h"
#include "support/Signing.h"

namespace trelmark::update::testing {
namespace {

// A proxy named by the machine's environment would carry the tests' loopback requests away; the tests that
// are about proxies set their own.
[[maybe_unused]] const bool g_no_environment_proxies = [] {
  // The lambda runs while globals are initialized, before main starts a test; unsetting a name
  // that is not set does nothing.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  return true;
}();

}  // namespace

// The signer works on a file, so the data is first written to a temporary folder.
std::string sign(std::string_view data, bool legacy) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "archive.tar.gz";
  test_support::write_file(file, data);
  auto signature = test_support::minisign_sign(file, test_support::test_secret_key(), legacy);
  // The function returns a plain string, so failure is thrown; GoogleTest reports it as a failure
  // of the calling test.
  if (!signature) throw std::runtime_error("minisign could not sign");
  return base64::encode(*signature);
}

std::string test_pubkey() { return std::string(config::build_settings().update_pubkey); }

UpdaterContext context_for(const std::vector<std::string>& endpoints, std::string_view current_version) {
  UpdaterContext context{
      .current_version = SemVer::parse(current_version).value(),
      .settings = {},
      .headers = {},
      .target = std::nullopt,
      .comparator = {},
      .executable_path = std::filesystem::path("/Applications/Trelmark.app/Contents/MacOS/trelmark-app"),
  };
  context.settings.pubkey = test_pubkey();
  // value() throws if an endpoint does not parse, so a mistyped URL stops the test during setup.
  for (const std::string& endpoint : endpoints) context.settings.endpoints.push_back(url::Url::parse(endpoint).value());
  return context;
}

// The strings go in unchecked, so a test can also build a manifest with a bad version, URL or
// signature; dump() does the JSON quoting.
std::string dynamic_manifest(std::string_view version, std::string_view url, std::string_view signature) {
  return nlohmann::json{{"version", version}, {"url", url}, {"signature", signature}}.dump();
}

}  // namespace trelmark::update::testing
