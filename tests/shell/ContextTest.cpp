// The compiled-in context: configuration record, window record, package identity, embedded page and icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Png.h"
#include "config/AppContext.h"
#include "config/BuildSettings.h"

namespace trelmark::testing {
namespace {

// Compares what build_context() compiles into the program with literal values, then checks the
// embedded page, the icons and the update key. The context is built on the first call and moved
// into a static constant, so the tests that use it share one copy and cannot alter what another
// one sees. The page and icon tests go on to the stored bytes and decoded pixels. The key test
// leaves the context alone and compares two files on disk instead.
const config::AppContext& context() {
  static const config::AppContext value = std::move(*config::build_context());
  return value;
}

TEST(Context, IdentityAndVersion) {
  const auto& c = context();
  EXPECT_EQ(c.config.product_name, "Trelmark");
  EXPECT_FALSE(c.config.main_binary_name);
  EXPECT_EQ(c.config.version, "0.1.0");
  EXPECT_EQ(c.config.identifier, "in.trelmark.app");
  EXPECT_EQ(c.package.name, "Trelmark");
  EXPECT_EQ(c.package.version, (SemVer{0, 1, 0, {}, {}}));
  EXPECT_EQ(c.package.authors, "Trelmark");
  EXPECT_EQ(c.package.description, "Trelmark desktop \u2014 the Trelmark platform in a native window");
  // The size is in UTF-8 bytes: the text has 59 characters, and the em dash takes three bytes
  // instead of one, which makes 61.
  EXPECT_EQ(c.package.description.size(), 61u);
  EXPECT_EQ(c.package.package_name, "trelmark-app");
  EXPECT_EQ(c.pattern, config::Pattern::Brownfield);
  EXPECT_FALSE(c.app_icon);
}

TEST(Context, TheMainWindowDiffersFromADefaultRecordOnlyInItsSevenKeys) {
  const auto& windows = context().config.app.windows;
  ASSERT_EQ(windows.size(), 1u);
  config::WindowRecord main = windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url.kind, config::WindowUrl::Kind::External);
  // The origin comes from the build settings, so the test holds for a build with another site; the
  // origin itself must not end in a slash.
  EXPECT_EQ(main.url.value, std::string(config::build_settings().site_origin) + "/");
  EXPECT_EQ(main.title, "Trelmark");
  EXPECT_EQ(main.width, 1280);
  EXPECT_EQ(main.height, 832);
  EXPECT_EQ(main.minWidth, 800);
  EXPECT_EQ(main.minHeight, 600);
  EXPECT_TRUE(main.center);

  config::WindowRecord defaults;
  EXPECT_EQ(defaults.width, 800);
  EXPECT_EQ(defaults.height, 600);
  EXPECT_FALSE(defaults.minWidth || defaults.minHeight || defaults.center);
  main.url = defaults.url;
  main.title = defaults.title;
  main.width = defaults.width;
  main.height = defaults.height;
  main.minWidth = defaults.minWidth;
  main.minHeight = defaults.minHeight;
  main.center = defaults.center;
  // With the seven keys put back, one comparison of whole records covers the rest. Another setting
  // given to the main window fails here until it is checked and reset above as well.
  EXPECT_EQ(main, defaults);
  EXPECT_FALSE(defaults.zoomHotkeysEnabled);
  EXPECT_TRUE(defaults.create && defaults.visible && defaults.focus && defaults.allowLinkPreview);
}

TEST(Context, SectionsAndTheUpdaterEntry) {
  const auto& config = context().config;
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_FALSE(config.build.dev_url);
  EXPECT_TRUE(config.app.with_global_api);
  EXPECT_FALSE(config.app.security.csp);
  EXPECT_FALSE(config.app.security.freeze_prototype);
  EXPECT_FALSE(config.app.security.asset_protocol.enable);
  EXPECT_TRUE(config.app.security.capabilities.empty());
  // Vectors compare in order, so moving an icon in the list fails as surely as removing one.
  EXPECT_EQ(config.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
  // The build renders them from the icon's drawing.
  for (const auto& icon : config.bundle.icon) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(TRELMARK_BUILD_DIR) / icon)) << icon;
  }
  ASSERT_EQ(config.plugins.size(), 1u);
  const auto& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater["endpoints"],
            nlohmann::json::array({std::string(config::build_settings().site_origin) + "/downloads/app/latest.json"}));
  // Only the length is checked here; the last test in this file ties the text itself to the key
  // file.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

TEST(Context, TheEmbeddedPlaceholderPage) {
  const auto& assets = *context().assets;
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page);
  // An exact byte count, so any edit to the page has to change this number too.
  EXPECT_EQ(page->size(), 791u);
  EXPECT_TRUE(page->starts_with("<!doctype html>"));
  EXPECT_NE(page->find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page->find("<title>Trelmark</title>"), std::string::npos);
  // The ellipsis must stand in the page as the character itself; a character reference in the
  // markup would not match.
  EXPECT_NE(page->find("Loading Trelmark\u2026"), std::string::npos);
  // Keys begin with a slash and are matched as written: the same name without it finds nothing.
  EXPECT_FALSE(assets.get("index.html"));
  EXPECT_FALSE(assets.get("/other.html"));
  int count = 0;
  assets.iterate([&](std::string_view key, const std::string& bytes) {
    ++count;
    EXPECT_EQ(key, "/index.html");
    EXPECT_EQ(bytes, *page);
  });
  // The count catches an iteration that visits nothing, in which case the expectations inside the
  // callback would never run.
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
}

// The icons are the application's drawing at each size: the same picture, not a flat square.
TEST(Context, IconsAreTheApplicationsDrawingAtEachSize) {
  std::vector<std::uint32_t> sizes;
  for (const auto& [size, png] : config::application_icon_pngs()) {
    sizes.push_back(size);
    auto image = decode_png(png);
    ASSERT_TRUE(image) << size << ": " << image.error().text;
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
  }
  // The order matters as well as the sizes: the entry at index 3, used below, has to be the
  // 32-pixel one.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 22, 24, 32, 48, 64, 128, 256}));

  // The default window icon is the 32-pixel drawing's pixels: the brand colour, the white T and the amber mark,
  // on a tile whose rounded corners let the background through.
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 by 32 pixels at four bytes each, red, green, blue and alpha, give 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto drawn = decode_png(config::application_icon_pngs()[3].png);
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(std::ranges::equal(icon.rgba, drawn->rgba));
  auto pixel = [&](std::size_t x, std::size_t y) {
    // Rows are stored one after another from the top. For pixel(3, 16) the offset is (16 * 32 + 3)
    // * 4 = 2060.
    const auto* p = &icon.rgba[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Only the alpha of the corner counts, since the colour of a fully transparent pixel is not
  // seen.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(3, 16), (std::array<int, 4>{99, 102, 241, 255}));
  EXPECT_EQ(pixel(16, 8), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(24, 24), (std::array<int, 4>{245, 158, 11, 255}));

  auto tray = decode_png(config::status_icon_png());
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->width, 128u);
  EXPECT_EQ(tray->height, 128u);
  EXPECT_FALSE(decode_png("GIF89a not a png"));
}

// The shipped build's update key is the key file as it is now (a rotation reaches an existing build folder at its
// next build), unless the build was configured with an explicit key.
TEST(Context, TheShippedBuildCompilesTheCurrentKeyFile) {
  // A file that cannot be opened reads as an empty string, which the length and emptiness
  // assertions below turn into a failure.
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string key = read(std::filesystem::path(TRELMARK_SOURCE_DIR) / "src/config/update-pubkey.b64");
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
  ASSERT_EQ(key.size(), 152u);
  // An override replaces only the expected text; the key file must still hold 152 characters after
  // its trailing white space is cut.
  const std::string expected = std::string(UPDATE_KEY_OVERRIDE).empty() ? key : UPDATE_KEY_OVERRIDE;
  const std::string settings = read(RELEASE_SETTINGS_SOURCE);
  ASSERT_FALSE(settings.empty()) << RELEASE_SETTINGS_SOURCE;
  // The quotes are part of the search, so the key has to be a whole string literal and not a piece
  // of a longer one.
  EXPECT_NE(settings.find("\"" + expected + "\""), std::string::npos) << settings;
}

}  // namespace
}  // namespace trelmark::testing
