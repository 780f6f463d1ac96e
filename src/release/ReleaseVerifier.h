// Checking a release the way the application will take it, with the updater's own code.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::release {

struct VerifyRequest {
  std::string manifest_json;  // latest.json as served
  std::string archive;        // the archive's bytes, as downloaded
  std::string public_key;     // the text of the public-key file the application is built with
  // The platform the application asks for: a target override, else its bundle kind's keys ("app": the macOS
  // bundle's "darwin-x86_64-app", then "darwin-x86_64").
  std::optional<std::string> target{};
  std::string bundle_kind = "app";
};

struct VerifiedRelease {
  std::string version;
  std::string url;
  std::filesystem::path executable;  // inside the bundle as unpacked, relative to its folder
};

// Reads the manifest, picks the platform entry, verifies the archive's signature and unpacks it into a scratch
// folder, each step with the updater's code, then checks that the unpacked bundle names an executable it holds.
// Fails with the first step's text, prefixed by the step.
Result<VerifiedRelease> verify_release(const VerifyRequest& request);

}  // namespace trelmark::release
