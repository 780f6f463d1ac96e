// Making update clients: caller options over the updater's state, endpoints, executable and install paths.
#include "update/UpdateClient.h"

#include "base/BundleType.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {


// Builds an update client by laying one caller's options over a copy of the updater's context, and
// derives from the executable's path the folder that an update replaces. The context itself is not
// changed, so each client starts from the same state. For sending, transport_settings turns plain
// values into the settings from which make_requester builds the HTTP client.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // parent_path of "/" is "/" again, so without this test a climb past the top would go unnoticed.
  if (!path.has_relative_path()) return std::nullopt;  // the root, or nothing at all
  return path.parent_path();
}

}  // namespace

Result<std::filesystem::path> install_path_for(const std::filesystem::path& executable) {
  auto no_path = [] {
    return update_failure(UpdateErrorKind::NoInstallPath, "Failed to determine updater package extract path.");
  };
  auto folder = parent_of(executable);
  if (!folder) return no_path();
  // "/opt/tool/run" gives "/opt/tool". For "/Applications/A.app/Contents/MacOS/run" the folder
  // ends in "Contents/MacOS"; the first step up gives "/Applications/A.app/Contents" and the
  // second "/Applications/A.app".
  if (folder->string().find("Contents/MacOS") == std::string::npos) return *folder;
  auto contents = parent_of(*folder);
  if (!contents) return no_path();
  auto bundle = parent_of(*contents);
  if (!bundle) return no_path();
  return *bundle;
}

std::string_view bundle_type() { return written_bundle_type().value_or("app"); }

TransportSettings transport_settings(const UpdaterSettings& settings, std::optional<std::chrono::milliseconds> timeout,
                                     const std::optional<url::Url>& proxy, bool no_proxy) {
  return TransportSettings{
      .accept_invalid_certs = settings.dangerous_accept_invalid_certs,
      .accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames,
      .timeout = timeout,
      .proxy = proxy ? std::optional<std::string>(proxy->href()) : std::nullopt,
      .no_proxy = no_proxy,
      // Endpoints must be https unless plain http was allowed; a redirect must not undo that.
      .https_redirects_only = !settings.dangerous_insecure_transport_protocol,
  };
}

Result<Requester> make_requester(const TransportSettings& transport, HttpHeaders headers, std::string_view accept) {
  auto http = HttpClient::make(transport);
  if (!http) return std::unexpected(http.error());
  // "Accept" and the callers' fixed media types are valid: this insertion cannot fail.
  if (!headers.contains("accept")) static_cast<void>(headers.insert("Accept", accept));
  return Requester{std::move(*http), std::move(headers)};
}

Result<UpdateClient> make_update_client(const UpdaterContext& context, const ClientOptions& options) {
  UpdateClient client{
      .current_version = context.current_version,
      .settings = context.settings,
      .endpoints = {},
      .headers = context.headers,
      .timeout = std::nullopt,
      .proxy = std::nullopt,
      .no_proxy = false,
      .target = context.target,
      .comparator = context.comparator,
      .arch = std::string(kArchWord),
      .install_path = {},
  };
  // Applied over the headers copied from the context; the first one refused ends the whole call.
  for (const auto& [name, value] : options.headers) {
    if (auto inserted = client.headers.insert(name, value); !inserted) return std::unexpected(inserted.error());
  }
  if (options.timeout) client.timeout = options.timeout;
  if (options.proxy) {
    auto proxy = url::Url::parse(*options.proxy);
    if (!proxy) return update_failure(UpdateErrorKind::BadUrl, proxy.error().text);
    client.proxy = std::move(*proxy);
  }
  // An option that was not given leaves the target or comparator registered in the context in
  // force.
  if (options.target) client.target = options.target;
  if (options.comparator) client.comparator = options.comparator;

  // Checked after the options, so a bad header or proxy is reported before a lack of endpoints.
  client.endpoints = client.settings.endpoints;
  if (client.endpoints.empty()) {
    return update_failure(UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set.");
  }
  // The context stores the path as a Result, so a failure to find the executable surfaces here,
  // when a client is made.
  if (!context.executable_path) return std::unexpected(context.executable_path.error());
  auto install_path = install_path_for(*context.executable_path);
  if (!install_path) return std::unexpected(install_path.error());
  client.install_path = std::move(*install_path);
  return client;
}

}  // namespace trelmark::update
