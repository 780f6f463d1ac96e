// "webview": the page's web views, their place and size in their windows, and the operations that only a granted
// caller reaches.
#include "bridge/sets/WebviewSet.h"

#include <set>

#include "bridge/Invocation.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/WindowCreation.h"
#include "bridge/sets/WindowTarget.h"

namespace trelmark::bridge {
namespace {

constexpr const char* kNotFound = "webview not found";

// Each window holds one web view that fills it: the web view's operations reach the window where the desktop has
// no separate notion of them.
Result<Json> run(Invocation& call) {
  const auto& command = call.command();
  const auto& app = call.app();
  // The commands down to the refusal of "create_webview" are answered before a target is looked
  // up, so they work without naming an existing web view.
  if (command == "get_all_webviews") {
    Json list = Json::array();
    // A web view shares the label of its window, so the one label fills both fields.
    for (const auto& label : app.window_labels()) list.push_back({{"label", label}, {"windowLabel", label}});
    return list;
  }
  if (command == "create_webview_window") return create_webview_window(call);
  // These two are known commands that cannot be done here. They stay listed in `dispatch` so that
  // the page gets this explanation instead of a call that no one takes.
  if (command == "create_webview" || command == "reparent") {
    return fail("a window holds exactly one web view here: use create_webview_window");
  }
  auto target = target_window(call, kNotFound);
  if (!target) return std::unexpected(target.error());
  platform::Window& window = **target;
  auto bounds = window.webview().bounds();
  if (command == "webview_position") return position_json(bounds.x, bounds.y);
  if (command == "webview_size") return size_json(bounds.width, bounds.height);
  // Turns the platform's empty success into the null that the page receives, and passes an error
  // on unchanged.
  auto done = [](Result<void> result) -> Result<Json> {
    if (!result) return std::unexpected(result.error());
    return Json(nullptr);
  };
  if (command == "webview_show") return done(window.show());
  if (command == "webview_hide") return done(window.hide());
  if (command == "set_webview_focus") return done(window.set_focus());
  // Closing the web view destroys the whole window, since nothing would be left to fill it.
  if (command == "webview_close") return done(window.destroy());
  if (command == "clear_all_browsing_data") return done(window.webview().clear_browsing_data());
  if (command == "print") return done(window.webview().print());
  // The web view always fills its window.
  if (command == "set_webview_auto_resize") {
    // The value is still decoded, so a call without a boolean fails as it would for a real
    // setting, but neither true nor false changes anything.
    auto value = call.arg<bool>("value");
    if (!value) return std::unexpected(value.error());
    return Json(nullptr);
  }
  if (command == "set_webview_zoom") {
    auto value = call.arg<double>("value");
    if (!value) return std::unexpected(value.error());
    return done(window.webview().set_zoom(*value));
  }
  if (command == "set_webview_size" || command == "set_webview_position") {
    // The web view fills its window, so it is the window that moves or changes size.
    bool size = command == "set_webview_size";
    auto value = call.arg<Json>("value");
    if (!value) return std::unexpected(value.error());
    // The command picks the two keys that are read, "width" and "height" or "x" and "y". The
    // window's current scale factor is passed along for the measure, and a failure is reworded to
    // name the "value" argument.
    auto pixels = measure(*value, size ? "width" : "x", size ? "height" : "y", window.state().scale_factor);
    if (!pixels) return fail("invalid args `value` for command `" + command + "`: " + pixels.error().text);
    return done(window.set_geometry(size ? platform::WindowGeometry::Size : platform::WindowGeometry::Position,
                                    *pixels));
  }
  if (command == "set_webview_background_color") {
    auto color = call.optional_arg<std::vector<std::uint8_t>>("color");
    if (!color) return std::unexpected(color.error());
    std::optional<std::array<std::uint8_t, 4>> rgba;
    // Three components get full opacity, so [10, 20, 30] becomes {10, 20, 30, 255}; a fourth is
    // taken as the alpha and further ones are ignored. With fewer than three, `rgba` stays empty,
    // just as for a missing colour.
    if (*color && (*color)->size() >= 3) {
      rgba = std::array<std::uint8_t, 4>{(**color)[0], (**color)[1], (**color)[2],
                                         (*color)->size() > 3 ? (**color)[3] : std::uint8_t{255}};
    }
    return done(window.set_background_color(rgba));
  }
  // Reached by a name that is listed in `dispatch` but has no branch above.
  return fail("unsupported");
}

}  // namespace

std::optional<std::string_view> WebviewSet::page_script() const { return webview_script(); }

bool WebviewSet::dispatch(Invocation& call) {
  // This list and the branches of `run` must be kept in step: a command handled there but not
  // named here returns false and never reaches its branch.
  static const std::set<std::string_view, std::less<>> known{
      "get_all_webviews",  "webview_position",      "webview_size",         "webview_show",
      "webview_hide",      "set_webview_focus",     "webview_close",        "set_webview_background_color",
      "create_webview",    "create_webview_window", "reparent",             "clear_all_browsing_data",
      "print",             "set_webview_auto_resize", "set_webview_zoom",   "set_webview_size",
      "set_webview_position"};
  if (!known.contains(call.command())) return false;
  Result<Json> answer = Json(nullptr);
  // `answer` is filled through a reference on the main thread and read right after, so the call
  // has to wait for the lambda. When the work cannot be run, the null set above is replaced by an
  // error; otherwise the page would take it for success.
  if (!call.app().run_on_main([&] { answer = run(call); })) answer = fail("the application is ending");
  call.settle(answer);
  return true;
}

}  // namespace trelmark::bridge
