// A release that a check found newer (or otherwise to be offered), with all a download and install need.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/Rfc3339.h"
#include "update/HttpHeaders.h"
#include "update/UpdateClient.h"
#include "update/UpdaterSettings.h"
#include "url/Url.h"

namespace trelmark::update {

// A value: copies are independent, and callers keep their own.
struct AvailableUpdate {
  std::string current_version{};     // canonical text of the running version
  std::string version{};             // canonical text of the release version, without a leading "v"
  std::optional<DateTime> date{};    // from "pub_date"
  std::optional<std::string> body{};  // from "notes"
  url::Url download_url;
  std::string signature{};           // base64 of the minisign signature file
  nlohmann::json raw_json{};         // the manifest as received
  std::string target{};              // the target override, else "darwin"
  std::filesystem::path install_path{};
  UpdaterSettings settings{};
  HttpHeaders headers{};
  std::optional<std::chrono::milliseconds> timeout{};  // always empty after a check; a download may set one
  std::optional<url::Url> proxy{};
  bool no_proxy = false;
};

}  // namespace trelmark::update
