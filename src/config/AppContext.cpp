// Builds the compiled-in application context.
#include "config/AppContext.h"

#include <algorithm>

#include "config/BuildSettings.h"
#include "config/CompiledAssets.h"
#include "url/Url.h"

namespace trelmark::embedded {
// Puts together what the program knows about itself: its configuration, assets, package identity
// and default icon. The site's origin and the update key come from the build settings, so these
// must be chosen before any function here that reads them is called. build_context derives the
// main window and the updater's endpoint from that origin and stops at the first value that does
// not parse.
extern const std::string_view window_icon_rgba;
}

namespace trelmark::config {
namespace {

// The application's icon drawn at 32 × 32 pixels (rendered from icons/trelmark.svg at build time).
constexpr std::uint32_t kWindowIconSide = 32;

// The size the status bar's image is stored at; hosts scale it to the bar's height.
constexpr std::uint32_t kStatusIconSide = 128;

// The main window's fixed label, size limits and starting place; it opens at 1280 by 832 and is
// centred.
WindowRecord main_window(std::string url) {
  WindowRecord window;  // every key not set here keeps its default
  window.label = "main";
  window.url = {WindowUrl::Kind::External, std::move(url)};
  window.title = "Trelmark";
  window.width = 1280;
  window.height = 832;
  window.minWidth = 800;
  window.minHeight = 600;
  window.center = true;
  return window;
}

}  // namespace

std::string site_root_url() { return std::string(build_settings().site_origin) + "/"; }

std::string update_endpoint_url() { return std::string(build_settings().site_origin) + "/downloads/app/latest.json"; }

std::string_view status_icon_png() {
  auto icons = application_icon_pngs();
  auto found = std::ranges::find(icons, kStatusIconSide, &IconPng::size);
  // Without an image of exactly 128 pixels the last one is used, the largest in a list sorted
  // smallest first. The list must not be empty.
  return found == icons.end() ? icons.back().png : found->png;
}

Result<AppContext> build_context() {
  AppContext context;
  ConfigRecord& config = context.config;
  config.product_name = "Trelmark";
  config.version = "0.1.0";
  config.identifier = "in.trelmark.app";

  auto site = url::Url::parse(site_root_url());
  if (!site) return std::unexpected(site.error());
  // Stores the parsed form of the address, not the text it was built from.
  config.app.windows.push_back(main_window(site->href()));
  config.app.with_global_api = true;
  config.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  config.plugins["updater"] = nlohmann::json{
      {"endpoints", nlohmann::json::array({update_endpoint_url()})},
      {"pubkey", std::string(build_settings().update_pubkey)},
  };

  context.assets = make_compiled_assets();

  auto version = SemVer::parse(config.version);
  if (!version) return std::unexpected(version.error());
  context.package = PackageIdentity{
      .name = "Trelmark",
      .version = *version,
      .authors = "Trelmark",
      .description = "Trelmark desktop \u2014 the Trelmark platform in a native window",
      .package_name = "trelmark-app",
  };
  context.pattern = config.app.security.pattern;
  // The icon keeps a view of the embedded bytes and copies nothing; at 32 by 32 pixels, RGBA data
  // takes 4096 bytes.
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(embedded::window_icon_rgba.data());
  context.default_window_icon =
      IconRef{kWindowIconSide, kWindowIconSide, std::span(pixels, embedded::window_icon_rgba.size())};
  return context;
}

}  // namespace trelmark::config
