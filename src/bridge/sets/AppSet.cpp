// "app": what the page may know about the application, and the application-wide operations that only a granted
// caller reaches.
#include "bridge/sets/AppSet.h"

#include "PageNames.h"
#include "base/BundleType.h"
#include "bridge/Invocation.h"
#include "bridge/sets/ImageSet.h"
#include "config/AppContext.h"
#include "platform/Window.h"

namespace trelmark::bridge {

std::string_view framework_version() { return TRELMARK_FRAMEWORK_VERSION; }

bool AppSet::dispatch(Invocation& call) {
  const auto& command = call.command();
  const auto& app = call.app();
  const auto& config = app.context().config;
  if (command == "version") return call.resolve(config.version), true;
  if (command == "name") return call.resolve(config.product_name), true;
  if (command == "identifier") return call.resolve(config.identifier), true;
  if (command == names::APP_VERSION_COMMAND) return call.resolve(framework_version()), true;
  if (command == "supports_multiple_windows") return call.resolve(true), true;
  if (command == "bundle_type") {
    auto written = written_bundle_type();
    return call.resolve(written ? Json(*written) : Json(nullptr)), true;
  }
  if (command == "default_window_icon") {
    // A copy in the caller's table, as the image commands hand out images; none when the build has no icon.
    const auto& icon = app.context().default_window_icon;
    auto* table = app.webview_resources(call.webview_label());
    if (icon.rgba.empty() || !table) return call.resolve(nullptr), true;
    platform::Image image{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
    return call.resolve(table->add(std::make_shared<sets::ImageResource>(std::move(image)))), true;
  }
  if (command == "app_show" || command == "app_hide") {
    app.run_on_main([&] {
      for (const auto& label : app.window_labels()) {
        if (auto* window = app.window(label)) (void)(command == "app_show" ? window->show() : window->hide());
      }
    });
    return call.resolve(nullptr), true;
  }
  if (command == "set_app_theme") {
    auto theme = call.optional_arg<std::string>("theme");
    if (!theme) return call.reject(theme.error().text), true;
    if (*theme && **theme != "light" && **theme != "dark") {
      return call.reject("invalid args `theme` for command `set_app_theme`: unknown variant `" + **theme +
                         "`, expected `light` or `dark`"),
             true;
    }
    app.run_on_main([&] {
      for (const auto& label : app.window_labels()) {
        if (auto* window = app.window(label)) (void)window->set_text(platform::WindowText::Theme, *theme);
      }
    });
    return call.resolve(nullptr), true;
  }
  if (command == "set_dock_visibility") {
    // The Dock is macOS's; a Linux desktop has no per-application switch for its launcher entry.
    auto visible = call.arg<bool>("visible");
    if (!visible) return call.reject(visible.error().text), true;
    return call.resolve(nullptr), true;
  }
  // Separate web-content data stores are a macOS 14 facility; here there is only the one store.
  if (command == "fetch_data_store_identifiers") return call.resolve(Json::array()), true;
  if (command == "remove_data_store") {
    auto uuid = call.arg<std::vector<std::uint8_t>>("uuid");
    if (!uuid) return call.reject(uuid.error().text), true;
    return call.reject("data store not found"), true;
  }
  return false;
}

}  // namespace trelmark::bridge
