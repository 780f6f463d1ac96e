// The compiled-in application context: everything the program is told about itself, built once at start.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "config/ConfigRecord.h"
#include "config/EmbeddedFiles.h"
#include "config/PackageIdentity.h"

namespace trelmark::bridge {
class AccessAuthority;
}

namespace trelmark::config {

// An RGBA image held by reference to constant bytes.
struct IconRef {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  ConfigRecord config;
  std::unique_ptr<EmbeddedFiles> assets;
  IconRef default_window_icon;
  std::optional<std::string> app_icon;
  PackageIdentity package;
  Pattern pattern = Pattern::Brownfield;
  // Filled by the shell, which assembles the bridge's pieces (config does not build them).
  std::shared_ptr<bridge::AccessAuthority> authority;
  // The global API bundles injected into every page, in order; absent when the global API is off.
  std::optional<std::vector<std::string_view>> global_api_scripts;
};

// Builds the context from the compiled-in constants, without the authority and the global API bundles. Fails
// only if a constant does not parse.
Result<AppContext> build_context();

// The site origin's root URL ("https://host/"), the update endpoint and the status-bar icon's PNG bytes.
std::string site_root_url();
std::string update_endpoint_url();
std::string_view status_icon_png();

// The application's icon as a PNG file drawn for one square size.
struct IconPng {
  std::uint32_t size = 0;
  std::string_view png;
};
// The icon at every size a desktop asks for (its icon theme's sizes, 16 to 256 pixels), smallest first.
std::span<const IconPng> application_icon_pngs();

}  // namespace trelmark::config
