// The updater's settings: the "updater" entry of the configuration's plugin settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Result.h"
#include "url/Url.h"

namespace trelmark::update {

// Windows installer options: read and kept, never used on this platform.
struct WindowsInstallerSettings {
  enum class InstallMode { BasicUi, Quiet, Passive };
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args{};
};

struct UpdaterSettings {
  std::vector<url::Url> endpoints{};  // tried in this order
  std::string pubkey{};               // base64 of a minisign public-key file
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::optional<WindowsInstallerSettings> windows{};
};

// Reads the settings from their JSON value. Members also accepted under their kebab-case names; a member given
// twice (also under both names) fails with "duplicate field `<name>`"; unknown members are ignored. Every
// endpoint must use https unless "dangerousInsecureTransportProtocol" is true (InsecureEndpoint).
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& value);

// The same from JSON text, where a member written twice is also found (a JSON value keeps only the last).
Result<UpdaterSettings> read_updater_settings_text(std::string_view json_text);

}  // namespace trelmark::update
