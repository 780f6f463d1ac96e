// "window": the page's queries of its window and the monitors, and the window operations that only a granted
// caller reaches.
#include "bridge/sets/WindowSet.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "PageNames.h"
#include "base/Png.h"
#include "bridge/Invocation.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/WindowCreation.h"
#include "bridge/sets/WindowTarget.h"
#include "platform/Platform.h"

namespace trelmark::bridge {
namespace {

using platform::Window;
using platform::WindowState;
using Answer = Result<Json>;

// Answers the page's window commands. WindowSet::dispatch moves the work to the main thread and
// sends each command one of three ways: a query about the whole application, the creation of a
// window, or an operation on one target window. For the last, tables map command names to state
// readers, flags, actions and texts, and the commands that need their own argument handling follow
// as branches. Each path returns an Answer, a JSON value or an error, which dispatch settles once
// the main-thread task is over.
Json rect_position(const platform::Rect& rect) { return position_json(rect.x, rect.y); }
Json rect_size(const platform::Rect& rect) { return size_json(rect.width, rect.height); }

// A monitor without a name is sent as null, so the key is present either way.
Json monitor_json(const platform::Monitor& monitor) {
  return {{"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
          {"size", rect_size(monitor.bounds)},
          {"position", rect_position(monitor.bounds)},
          {"workArea", {{"position", rect_position(monitor.work_area)}, {"size", rect_size(monitor.work_area)}}},
          {"scaleFactor", monitor.scale_factor}};
}

// The first match wins where bounds overlap; a point outside every monitor gives null, which the
// page receives as an answer and not as an error.
Json monitor_at(const std::vector<platform::Monitor>& monitors, double x, double y) {
  for (const auto& monitor : monitors) {
    if (monitor.bounds.contains(x, y)) return monitor_json(monitor);
  }
  return nullptr;
}

// Queries of one window's state.
const std::map<std::string_view, std::function<Json(const WindowState&)>, std::less<>>& queries() {
  // Built once, on the first call. Each reader works on a state snapshot handed to it and never
  // touches the window itself; the keys view string literals, so they last as long as the program.
  static const std::map<std::string_view, std::function<Json(const WindowState&)>, std::less<>> table{
      {"scale_factor", [](const WindowState& s) { return Json(s.scale_factor); }},
      {"inner_position", [](const WindowState& s) { return rect_position(s.inner); }},
      {"outer_position", [](const WindowState& s) { return rect_position(s.outer); }},
      {"inner_size", [](const WindowState& s) { return rect_size(s.inner); }},
      {"outer_size", [](const WindowState& s) { return rect_size(s.outer); }},
      {"is_fullscreen", [](const WindowState& s) { return Json(s.fullscreen); }},
      {"is_minimized", [](const WindowState& s) { return Json(s.minimized); }},
      {"is_maximized", [](const WindowState& s) { return Json(s.maximized); }},
      {"is_focused", [](const WindowState& s) { return Json(s.focused); }},
      {"is_decorated", [](const WindowState& s) { return Json(s.decorated); }},
      {"is_resizable", [](const WindowState& s) { return Json(s.resizable); }},
      {"is_maximizable", [](const WindowState& s) { return Json(s.maximizable); }},
      {"is_minimizable", [](const WindowState& s) { return Json(s.minimizable); }},
      {"is_closable", [](const WindowState& s) { return Json(s.closable); }},
      {"is_visible", [](const WindowState& s) { return Json(s.visible); }},
      {"is_enabled", [](const WindowState& s) { return Json(s.enabled); }},
      {"is_always_on_top", [](const WindowState& s) { return Json(s.always_on_top); }},
      {"title", [](const WindowState& s) { return Json(s.title); }},
      {"theme", [](const WindowState& s) { return Json(s.theme == platform::Theme::Dark ? "dark" : "light"); }},
  };
  return table;
}

// Commands that switch one window flag; run_on_window requires a boolean `value` for each, so
// adding a pair here is enough to make a new command.
const std::map<std::string_view, platform::WindowFlag, std::less<>> kFlags{
    {"set_resizable", platform::WindowFlag::Resizable},
    {"set_enabled", platform::WindowFlag::Enabled},
    {"set_maximizable", platform::WindowFlag::Maximizable},
    {"set_minimizable", platform::WindowFlag::Minimizable},
    {"set_closable", platform::WindowFlag::Closable},
    {"set_decorations", platform::WindowFlag::Decorations},
    {"set_shadow", platform::WindowFlag::Shadow},
    {"set_always_on_top", platform::WindowFlag::AlwaysOnTop},
    {"set_always_on_bottom", platform::WindowFlag::AlwaysOnBottom},
    {"set_content_protected", platform::WindowFlag::ContentProtected},
    {"set_fullscreen", platform::WindowFlag::Fullscreen},
    {"set_simple_fullscreen", platform::WindowFlag::SimpleFullscreen},
    {"set_focusable", platform::WindowFlag::Focusable},
    {"set_skip_taskbar", platform::WindowFlag::SkipTaskbar},
    {"set_cursor_grab", platform::WindowFlag::CursorGrab},
    {"set_cursor_visible", platform::WindowFlag::CursorVisible},
    {"set_ignore_cursor_events", platform::WindowFlag::IgnoreCursorEvents},
    {"set_visible_on_all_workspaces", platform::WindowFlag::VisibleOnAllWorkspaces},
};

// Commands that take no value and map straight to one action. Toggling is not here because it must
// look at the window's state first.
const std::map<std::string_view, platform::WindowAction, std::less<>> kActions{
    {"center", platform::WindowAction::Center},         {"maximize", platform::WindowAction::Maximize},
    {"unmaximize", platform::WindowAction::Unmaximize}, {"minimize", platform::WindowAction::Minimize},
    {"start_dragging", platform::WindowAction::StartDragging},
};

// Text settings whose `value` is a string, or null to reset.
const std::map<std::string_view, platform::WindowText, std::less<>> kTexts{
    {"set_title", platform::WindowText::Title},
    {"set_cursor_icon", platform::WindowText::CursorIcon},
    {"set_badge_label", platform::WindowText::BadgeLabel},
    {"set_theme", platform::WindowText::Theme},
    {"set_title_bar_style", platform::WindowText::TitleBarStyle},
    {"start_resize_dragging", platform::WindowText::ResizeDragging},
};

// Commands that granted tables may list but that belong to other platforms.
bool elsewhere(std::string_view command) { return command == "activity_name" || command == "scene_identifier"; }

// A window icon: PNG bytes (as an array of numbers) or a PNG file's path.
Result<platform::Image> icon_image(const Json& value) {
  // Both accepted forms end up as PNG bytes in this one buffer, so decoding and its errors are
  // shared.
  std::string bytes;
  if (value.is_array()) {
    auto numbers = decode<std::vector<std::uint8_t>>(value);
    if (!numbers) return std::unexpected(numbers.error());
    bytes.assign(numbers->begin(), numbers->end());
  } else if (value.is_string()) {
    FILE* file = std::fopen(value.get<std::string>().c_str(), "rb");
    if (!file) return fail("failed to open the icon file");
    char buffer[65536];
    // Reads in pieces of 64 KiB until fread returns 0. A file of 150000 bytes takes three pieces:
    // 65536, 65536 and 18928.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
  } else {
    return invalid_type(value, "PNG bytes or a path");
  }
  auto png = decode_png(bytes);
  if (!png) return std::unexpected(png.error());
  return platform::Image{png->width, png->height, std::move(png->rgba)};
}

// Handles the commands that need no target window. Its branches must match the `global` set in
// dispatch, which decides what is sent here.
Answer run_query(const Invocation& call) {
  const auto& command = call.command();
  const auto& app = call.app();
  if (command == "get_all_windows") return Json(app.window_labels());
  if (command == "available_monitors") {
    Json list = Json::array();
    for (const auto& monitor : app.platform().monitors()) list.push_back(monitor_json(monitor));
    return list;
  }
  if (command == "primary_monitor") {
    auto monitors = app.platform().monitors();
    // The first monitor in the platform's list counts as the primary one, so this answer rests on
    // that list's order; an empty list gives null.
    return monitors.empty() ? Json(nullptr) : monitor_json(monitors.front());
  }
  if (command == "monitor_from_point") {
    // The arguments are checked one after the other, so when both are bad the page hears about
    // `x`.
    auto x = call.arg<double>("x");
    if (!x) return std::unexpected(x.error());
    auto y = call.arg<double>("y");
    if (!y) return std::unexpected(y.error());
    return monitor_at(app.platform().monitors(), *x, *y);
  }
  if (command == "cursor_position") {
    auto position = app.platform().cursor_position();
    if (!position) return fail("the cursor position is not available");
    return Json{{"x", (*position)[0]}, {"y", (*position)[1]}};
  }
  if (command == "current_monitor") {
    // Uses the caller's own label directly: unlike the commands in run_on_window, this one ignores
    // a `label` argument.
    auto* window = app.window(call.window_label());
    if (!window) return fail("window not found");
    auto outer = window->state().outer;
    // A window counts as being on the monitor that holds its centre, even when it spans two. With
    // x 100 and width 1280 the centre is at 740; dividing by 2.0 keeps the half pixel of an odd
    // width.
    return monitor_at(app.platform().monitors(), outer.x + outer.width / 2.0, outer.y + outer.height / 2.0);
  }
  // A name added to the `global` set in dispatch without a branch above would end here, with an
  // empty error text.
  return fail("");
}

// The commands that act on one window; none when there is no such command.
std::optional<Answer> run_on_window(Invocation& call) {
  const auto& command = call.command();
  auto query = queries().find(command);
  auto flag = kFlags.find(command);
  auto action = kActions.find(command);
  auto text = kTexts.find(command);
  // Names of the commands handled by the branches further down. A new branch stays unreachable
  // until its name is listed here, because the check below returns first.
  static const std::set<std::string_view, std::less<>> others{
      "internal_toggle_maximize", "toggle_maximize", "unminimize", "show", "hide", "close", "destroy", "set_focus",
      "request_user_attention", "set_size", "set_min_size", "set_max_size", "set_size_constraints", "set_position",
      "set_cursor_position", "set_icon", "set_overlay_icon", "set_background_color", "set_badge_count",
      "set_effects", "set_progress_bar"};
  // The name is checked before the target is looked up, so an unknown command reports that it is
  // not ours instead of failing with a missing window.
  if (query == queries().end() && flag == kFlags.end() && action == kActions.end() && text == kTexts.end() &&
      !others.contains(command)) {
    return std::nullopt;
  }
  auto target = target_window(call);
  if (!target) return std::unexpected(target.error());
  Window& window = **target;
  // Turns the outcome of a window operation into an answer: null on success, the operation's own
  // error otherwise.
  auto done = [](Result<void> result) -> Answer {
    if (!result) return std::unexpected(result.error());
    return Json(nullptr);
  };
  if (query != queries().end()) return query->second(window.state());
  if (action != kActions.end()) return done(window.perform(action->second));
  if (flag != kFlags.end()) {
    auto value = call.arg<bool>("value");
    if (!value) return std::unexpected(value.error());
    return done(window.set_flag(flag->second, *value));
  }
  if (text != kTexts.end()) {
    // Two layers: the outer result fails on a bad argument, while the inner optional is empty when
    // there is no value, which resets the text.
    auto value = call.optional_arg<std::string>("value");
    if (!value) return std::unexpected(value.error());
    // Only the theme is checked against fixed words here; an empty value passes as a reset, and
    // the other texts go to the window as they came.
    if (text->second == platform::WindowText::Theme && *value && **value != "light" && **value != "dark") {
      return fail("unknown variant `" + **value + "`, expected `light` or `dark`");
    }
    return done(window.set_text(text->second, *value));
  }

  if (command == "internal_toggle_maximize" || command == "toggle_maximize") {
    // One snapshot serves all the decisions below, so they cannot disagree about the window.
    auto state = window.state();
    // Restored when maximised, otherwise maximised when it may be; a window that cannot be resized stays as it is.
    if (command == "internal_toggle_maximize" && !state.resizable) return Json(nullptr);
    // Comes before the maximizable check so that a maximized window can still be restored after
    // maximizing was turned off.
    if (state.maximized) return done(window.perform(platform::WindowAction::Unmaximize));
    // Not an error: the page gets null and the window is left alone.
    if (!state.maximizable) return Json(nullptr);
    return done(window.perform(platform::WindowAction::Maximize));
  }
  if (command == "unminimize") return done(window.unminimize());
  if (command == "show") return done(window.show());
  if (command == "hide") return done(window.hide());
  if (command == "set_focus") return done(window.set_focus());
  if (command == "destroy") return done(window.destroy());
  if (command == "close") {
    // Closing goes through the application by label, whereas `destroy` above acts on the window
    // directly; no result comes back, so the answer is null in any case.
    call.app().close_window(window.label());
    return Json(nullptr);
  }
  if (command == "request_user_attention") {
    auto value = call.optional_arg<Json>("value");
    if (!value) return std::unexpected(value.error());
    // Three states reach the window: empty when no value was sent, true for "Critical" and false
    // for "Informational".
    std::optional<bool> critical;
    if (*value) {
      // The type may come as a plain string or inside an object, so "Critical" and {"type":
      // "Critical"} mean the same.
      const Json& type = (**value).is_object() ? (**value)["type"] : **value;
      if (type != "Critical" && type != "Informational") {
        return fail("invalid args `value` for command `request_user_attention`: unknown attention type");
      }
      critical = type == "Critical";
    }
    return done(window.request_user_attention(critical));
  }
  // Read once for the size and position commands below, which turn logical units into physical
  // pixels.
  const double scale = window.state().scale_factor;
  if (command == "set_size" || command == "set_min_size" || command == "set_max_size" || command == "set_position" ||
      command == "set_cursor_position") {
    // Taken as optional because a minimum or maximum size may be sent without a value; the other
    // commands refuse that further down.
    auto value = call.optional_arg<Json>("value");
    if (!value) return std::unexpected(value.error());
    bool position = command == "set_position" || command == "set_cursor_position";
    std::optional<std::array<int, 2>> pixels;
    if (*value) {
      // At scale 1.5, {"Logical": {"width": 800, "height": 600}} becomes 1200 by 900 pixels, while
      // the same numbers under "Physical" stay 800 by 600.
      auto measured = measure(**value, position ? "x" : "width", position ? "y" : "height", scale);
      if (!measured) {
        return fail("invalid args `value` for command `" + command + "`: " + measured.error().text);
      }
      pixels = *measured;
    } else if (command != "set_min_size" && command != "set_max_size") {
      return fail("command " + command + " missing required key value");
    }
    using G = platform::WindowGeometry;
    // The last arm needs no test: the enclosing condition lets in five names, and only
    // `set_cursor_position` is left by then.
    G what = command == "set_size"       ? G::Size
             : command == "set_min_size" ? G::MinSize
             : command == "set_max_size" ? G::MaxSize
             : command == "set_position" ? G::Position
                                         : G::CursorPosition;
    // Empty pixels get this far only for the minimum and maximum size, as a request without a
    // limit.
    return done(window.set_geometry(what, pixels));
  }
  if (command == "set_size_constraints") {
    auto value = call.arg<Json>("value");
    if (!value) return std::unexpected(value.error());
    // Here the fields come bare, without a "Logical" or "Physical" wrapper, and are always
    // multiplied by the scale. If neither key is present the pair is empty; if one is, the other
    // counts as 0. At scale 2, {"minWidth": 400} gives a minimum of 800 by 0 and an empty maximum.
    auto pair = [&](const char* a, const char* b) -> std::optional<std::array<int, 2>> {
      if (!value->is_object() || (!value->contains(a) && !value->contains(b))) return std::nullopt;
      auto get = [&](const char* key, int fallback) {
        return value->contains(key) && (*value)[key].is_number() ? static_cast<int>((*value)[key].get<double>() * scale)
                                                                 : fallback;
      };
      return std::array<int, 2>{get(a, 0), get(b, 0)};
    };
    // The minimum goes first, and its failure leaves the maximum untouched. If the maximum then
    // fails, the new minimum stays in force although the page gets an error.
    if (auto result = window.set_geometry(platform::WindowGeometry::MinSize, pair("minWidth", "minHeight")); !result) {
      return std::unexpected(result.error());
    }
    return done(window.set_geometry(platform::WindowGeometry::MaxSize, pair("maxWidth", "maxHeight")));
  }
  if (command == "set_icon" || command == "set_overlay_icon") {
    auto value = call.optional_arg<Json>("value");
    if (!value) return std::unexpected(value.error());
    std::optional<platform::Image> icon;
    if (*value) {
      // Decoded before the overlay case is turned away, so a bad image is reported for both
      // commands.
      auto image = icon_image(**value);
      if (!image) return std::unexpected(image.error());
      icon = std::move(*image);
    }
    // An overlay icon belongs to taskbars this desktop does not have.
    if (command == "set_overlay_icon") return Json(nullptr);
    // Without a value the icon is empty here, and the window is told so.
    return done(window.set_icon(icon));
  }
  if (command == "set_background_color") {
    auto color = call.optional_arg<std::vector<std::uint8_t>>("color");
    if (!color) return std::unexpected(color.error());
    std::optional<std::array<std::uint8_t, 4>> rgba;
    if (*color) {
      // This check must stay ahead of the indexing below, which reads three channels
      // unconditionally.
      if ((*color)->size() < 3 || (*color)->size() > 4) return fail("a color has three or four channels");
      // Three channels get full opacity: [255, 128, 0] becomes 255, 128, 0, 255.
      rgba = std::array<std::uint8_t, 4>{(**color)[0], (**color)[1], (**color)[2],
                                         (*color)->size() == 4 ? (**color)[3] : std::uint8_t{255}};
    }
    return done(window.set_background_color(rgba));
  }
  if (command == "set_badge_count") {
    auto count = call.optional_arg<std::int64_t>("value");
    if (!count) return std::unexpected(count.error());
    // A missing count is passed on as an empty value, distinct from a count of 0.
    return done(window.set_badge_count(*count));
  }
  // Effects and progress arrive as objects; the front-end gets their JSON text.
  auto value = call.optional_arg<Json>("value");
  if (!value) return std::unexpected(value.error());
  // Every other name has returned by now, so anything that is not `set_effects` is taken for the
  // progress bar. A name added to `others` without its own branch would be treated as progress
  // too.
  auto what = command == "set_effects" ? platform::WindowText::Effects : platform::WindowText::ProgressBar;
  // An object such as {"a": 1} is passed on as the text {"a":1}; no value becomes an empty text,
  // not the word null.
  return done(window.set_text(what, *value ? std::optional<std::string>((*value)->dump()) : std::nullopt));
}

}  // namespace

std::optional<std::string_view> WindowSet::page_script() const { return window_script(); }

// Returns false, with the call left unsettled, when the command is not one of this set's; on true
// the call has been settled exactly once.
bool WindowSet::dispatch(Invocation& call) {
  if (elsewhere(call.command())) return false;
  bool known = true;
  // The task below writes `answer` and `known` by reference, so both must outlive it; they may be
  // read only after run_on_main returns.
  Answer answer = Json(nullptr);
  // Windows live on the main thread: the call waits for it there.
  bool ran = call.app().run_on_main([&] {
    static const std::set<std::string_view, std::less<>> global{"get_all_windows", "available_monitors",
                                                                 "primary_monitor", "monitor_from_point",
                                                                 "cursor_position", "current_monitor"};
    // The order matters little between these names, but run_on_window must come last, since its
    // empty result is what marks a command as unknown.
    if (global.contains(call.command())) {
      answer = run_query(call);
    } else if (call.command() == "create") {
      answer = create_webview_window(call);
    } else if (auto result = run_on_window(call)) {
      answer = std::move(*result);
    } else {
      known = false;
    }
  });
  // `known` changes only inside the task. If the task never ran it is still true, and the call is
  // settled with the error below.
  if (!known) return false;
  if (!ran) answer = fail("the application is ending");
  call.settle(answer);
  return true;
}

}  // namespace trelmark::bridge
