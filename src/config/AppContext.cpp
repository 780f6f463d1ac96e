// Builds the compiled-in application context.
#include "config/AppContext.h"

#include <array>

#include "config/BuildSettings.h"
#include "config/CompiledAssets.h"
#include "url/Url.h"

namespace trelmark::embedded {
extern const std::string_view tray_png;
}

namespace trelmark::config {
namespace {

constexpr std::uint32_t kIconSide = 32;

// A 32 × 32 opaque square of #6366F1.
constexpr auto kDefaultWindowIcon = [] {
  std::array<std::uint8_t, kIconSide * kIconSide * 4> pixels{};
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 99;
    pixels[i + 1] = 102;
    pixels[i + 2] = 241;
    pixels[i + 3] = 255;
  }
  return pixels;
}();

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

std::string_view status_icon_png() { return embedded::tray_png; }

Result<AppContext> build_context() {
  AppContext context;
  ConfigRecord& config = context.config;
  config.product_name = "Trelmark";
  config.version = "0.1.0";
  config.identifier = "in.trelmark.app";

  auto site = url::Url::parse(site_root_url());
  if (!site) return std::unexpected(site.error());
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
  context.default_window_icon = IconRef{kIconSide, kIconSide, kDefaultWindowIcon};
  return context;
}

}  // namespace trelmark::config
