// The values that differ between the shipped build and the test build; everything else derives from them.
#pragma once

#include <string_view>

namespace trelmark::config {

struct BuildSettings {
  std::string_view site_origin;    // https origin of the platform's site, no trailing slash
  std::string_view update_pubkey;  // base64 of the update-signing minisign public-key file
  std::string_view extra_ca_pem;   // extra trusted CA for the site and the update server; empty when shipped
};

// The settings the process chose at start (use_build_settings); reading them before that stops the process.
const BuildSettings& build_settings();

// Chooses the process's settings; the process entry calls it first (test programs: tests/support).
void use_build_settings(const BuildSettings& settings);

// The settings of this program's variant, shipped or test: defined by the one settings library the program links,
// and named only where a program starts.
const BuildSettings& compiled_build_settings();

}  // namespace trelmark::config
