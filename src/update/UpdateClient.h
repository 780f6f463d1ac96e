// The update client: everything one check needs, made from the updater's state and the caller's options.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "base/SemVer.h"
#include "update/HttpClient.h"
#include "update/HttpHeaders.h"
#include "update/ReleaseManifest.h"
#include "update/UpdaterSettings.h"
#include "url/Url.h"

namespace trelmark::update {

// Decides whether a release is offered: (current version, manifest) -> true to offer it.
using VersionComparator = std::function<bool(const SemVer& current, const ReleaseManifest& manifest)>;

inline constexpr std::string_view kOsWord = "darwin";
inline constexpr std::string_view kArchWord = "x86_64";

// What the running application gives every client; the updater set keeps one for the whole run.
struct UpdaterContext {
  SemVer current_version{};
  UpdaterSettings settings{};
  HttpHeaders headers{};                          // extra request headers registered with the updater (none here)
  std::optional<std::string> target{};            // target override registered with the updater (none here)
  VersionComparator comparator{};                 // registered comparator (none here)
  Result<std::filesystem::path> executable_path{};  // starting_executable() (base/ProcessInfo.h)
};

// A caller's options for one client (the page's check command gives them; the startup check none).
struct ClientOptions {
  std::vector<std::pair<std::string, std::string>> headers{};  // applied in order; a later equal name replaces
  std::optional<std::chrono::milliseconds> timeout{};
  std::optional<std::string> proxy{};  // must parse as a URL
  std::optional<std::string> target{};
  VersionComparator comparator{};
};

struct UpdateClient {
  SemVer current_version{};
  UpdaterSettings settings{};
  std::vector<url::Url> endpoints{};
  HttpHeaders headers{};
  std::optional<std::chrono::milliseconds> timeout{};
  std::optional<url::Url> proxy{};
  bool no_proxy = false;
  std::optional<std::string> target{};
  VersionComparator comparator{};
  std::string arch{kArchWord};
  std::filesystem::path install_path{};
};

// Applies `options` over `context`. Fails with BadHeaderName, BadHeaderValue or BadUrl for the options, then
// NoEndpoints, Io (no executable path) or NoInstallPath.
Result<UpdateClient> make_update_client(const UpdaterContext& context, const ClientOptions& options = {});

// The bundle folder that an update replaces: the executable's folder, or for an executable inside
// ".../Contents/MacOS" the ".app" folder two levels up. NoInstallPath when a parent is missing.
Result<std::filesystem::path> install_path_for(const std::filesystem::path& executable);

// The packaging kind of this build ("app" unless an installer for another system rewrote the marker).
std::string_view bundle_type();

// Transport settings of update requests and downloads made with these values.
TransportSettings transport_settings(const UpdaterSettings& settings, std::optional<std::chrono::milliseconds> timeout,
                                     const std::optional<url::Url>& proxy, bool no_proxy);

// What update requests and downloads are sent with: a client built with the transport settings, and the caller's
// headers with "Accept: `accept`" added unless they already name an Accept header.
struct Requester {
  HttpClient http;
  HttpHeaders headers;
};

// Fails with HttpClient when the client cannot be built.
Result<Requester> make_requester(const TransportSettings& transport, HttpHeaders headers, std::string_view accept);

}  // namespace trelmark::update
