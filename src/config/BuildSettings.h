// The values that differ between the shipped build and the test build; everything else derives from them.
#pragma once

#include <string_view>

namespace trelmark::config {

struct BuildSettings {
  std::string_view site_origin;    // https origin of the platform's site, no trailing slash
  std::string_view update_pubkey;  // base64 of the update-signing minisign public-key file
  std::string_view extra_ca_pem;   // extra trusted CA for the site and the update server; empty when shipped
};

// Defined by exactly one settings library linked into the executable.
const BuildSettings& build_settings();

}  // namespace trelmark::config
