// "webview": the page's web views, their place and size in their windows, and the operations that only a granted
// caller reaches.
#include "bridge/sets/WebviewSet.h"

#include <set>

#include "bridge/Invocation.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/WindowTarget.h"

namespace trelmark::bridge {
namespace {

constexpr const char* kNotFound = "webview not found";

// Each window holds one web view that fills it: the web view's operations reach the window where the desktop has
// no separate notion of them.
Result<Json> run(Invocation& call) {
  const auto& command = call.command();
  const auto& app = call.app();
  if (command == "get_all_webviews") {
    Json list = Json::array();
    for (const auto& label : app.window_labels()) list.push_back({{"label", label}, {"windowLabel", label}});
    return list;
  }
  auto target = target_window(call, kNotFound);
  if (!target) return std::unexpected(target.error());
  platform::Window& window = **target;
  auto bounds = window.webview().bounds();
  if (command == "webview_position") return position_json(bounds.x, bounds.y);
  if (command == "webview_size") return size_json(bounds.width, bounds.height);
  auto done = [](Result<void> result) -> Result<Json> {
    if (!result) return std::unexpected(result.error());
    return Json(nullptr);
  };
  if (command == "webview_show") return done(window.show());
  if (command == "webview_hide") return done(window.hide());
  if (command == "set_webview_focus") return done(window.set_focus());
  if (command == "webview_close") return done(window.destroy());
  if (command == "set_webview_background_color") {
    auto color = call.optional_arg<std::vector<std::uint8_t>>("color");
    if (!color) return std::unexpected(color.error());
    std::optional<std::array<std::uint8_t, 4>> rgba;
    if (*color && (*color)->size() >= 3) {
      rgba = std::array<std::uint8_t, 4>{(**color)[0], (**color)[1], (**color)[2],
                                         (*color)->size() > 3 ? (**color)[3] : std::uint8_t{255}};
    }
    return done(window.set_background_color(rgba));
  }
  return fail("unsupported");
}

}  // namespace

std::optional<std::string_view> WebviewSet::page_script() const { return webview_script(); }

bool WebviewSet::dispatch(Invocation& call) {
  static const std::set<std::string_view, std::less<>> known{
      "get_all_webviews", "webview_position", "webview_size",  "webview_show",
      "webview_hide",     "set_webview_focus", "webview_close", "set_webview_background_color"};
  if (!known.contains(call.command())) return false;
  Result<Json> answer = Json(nullptr);
  if (!call.app().run_on_main([&] { answer = run(call); })) answer = fail("the application is ending");
  if (answer) {
    call.resolve(*answer);
  } else {
    call.reject(answer.error().text);
  }
  return true;
}

}  // namespace trelmark::bridge
