// The "tray" command set: status-bar icons made by the page, the shell's own found by its identifier, and the
// pointer events of the page's icons sent to their channels.
#include "bridge/sets/TraySet.h"

#include <functional>
#include <map>

#include "bridge/sets/ImageSet.h"
#include "bridge/sets/MenuRegistry.h"
#include "bridge/sets/SetArguments.h"
#include "bridge/LoopEvent.h"
#include "platform/Platform.h"

namespace trelmark::bridge::sets {
namespace {

// The page's channels for the icons it made, by icon identifier. Main thread only.
struct TrayHandlers {
  // `std::less<>` lets the map be searched with other string types without first building a
  // `std::string`.
  std::map<std::string, PageChannel, std::less<>> by_icon;
};

// Made on first use and then handed to the application, whose hold on it keeps the returned
// reference valid after the local pointer is gone. Looking up and then storing are two steps
// without a lock, so two threads could each make a store; hence main thread only.
TrayHandlers& handlers(const ApplicationHandle& app) {
  auto state = app.state<TrayHandlers>();
  if (!state) {
    state = std::make_shared<TrayHandlers>();
    app.manage(state);
  }
  return *state;
}

std::unexpected<Error> tray_error(const std::string& message) { return fail("tray icon error: " + message); }

// Puts the "tray icon error: " prefix on failures that come from the platform. Errors in the
// arguments are returned without it, so the page can tell the two apart.
Result<void> native(Result<void> result) {
  if (!result) return tray_error(result.error().text);
  return {};
}

// A menu argument: [rid, kind] of a "Menu" or "Submenu" in the calling web view's table.
Result<std::shared_ptr<MenuNode>> menu_argument(const Invocation& call, std::string_view key, const Json& value) {
  if (!value.is_array() || value.size() != 2) {
    return invalid_args(call, key, invalid_type(value, "a [rid, kind] pair").error().text);
  }
  auto rid = decode<ResourceId>(value[0]);
  if (!rid) return invalid_args(call, key, rid.error().text);
  auto kind_name = decode<std::string>(value[1]);
  if (!kind_name) return invalid_args(call, key, kind_name.error().text);
  auto kind = parse_kind(*kind_name);
  // A name that `parse_kind` does not know gives an empty optional, which differs from both kinds
  // and is refused here too. That makes the later `*kind` valid.
  if (kind != MenuKind::Menu && kind != MenuKind::Submenu) return fail("unexpected menu item kind");
  ResourceTable* table = call.app().webview_resources(call.webview_label());
  if (!table) return fail(invalid_resource_message(*rid));
  auto resource = table->get<MenuResource>(*rid);
  // The kind sent by the page must agree with the node's own kind: the rid of a submenu sent as
  // "Menu" fails with the same message as a rid that is not in the table.
  if (!resource || (*resource)->node()->kind != *kind) return fail(invalid_resource_message(*rid));
  return (*resource)->node();
}

// Null is not an error here: it becomes a default-made image that `set_icon` passes on to the
// icon. `cmd_new` instead skips a null icon and leaves its option at the default.
Result<platform::Image> icon_or_none(const Invocation& call, std::string_view key, const Json& value) {
  if (value.is_null()) return platform::Image{};
  return image_argument(call, key, value);
}

// All options and the handler are decoded before the platform is asked for an icon, so a bad
// argument leaves nothing behind. A new option should be read in that first part too. The answer
// is the pair [rid, id].
Result<Json> cmd_new(Invocation& call) {
  const ApplicationHandle& app = call.app();
  auto options_arg = call.arg<Json>("options");
  if (!options_arg) return std::unexpected(options_arg.error());
  const Json& options = *options_arg;
  if (!options.is_object()) return invalid_args(call, "options", invalid_type(options, "a map").error().text);
  // A bad field inside the object is reported against the whole "options" argument, with the
  // decoder's text naming the field.
  auto field_error = [&](const Error& error) { return invalid_args(call, "options", error.text); };

  platform::StatusItemOptions item;
  auto id = option_field<std::string>(options, "id");
  if (!id) return field_error(id.error());
  // Without an "id" the application supplies one. The identifier is settled this early because the
  // duplicate check, the menu registry and the handler map all use it as their key.
  item.id = *id ? std::move(**id) : app.next_status_item_id();
  if (app.status_item_rid(item.id)) return tray_error("an icon with the id " + item.id + " exists already");
  if (options.contains("icon") && !options["icon"].is_null()) {
    auto icon = image_argument(call, "options", options["icon"]);
    if (!icon) return std::unexpected(icon.error());
    item.icon = std::move(*icon);
  }
  std::shared_ptr<MenuNode> menu;
  if (options.contains("menu") && !options["menu"].is_null()) {
    auto node = menu_argument(call, "options", options["menu"]);
    if (!node) return std::unexpected(node.error());
    menu = *node;
    // The platform gets a description of the menu for making the icon, while the node itself is
    // kept in `menu` to be registered once the icon exists.
    item.menu = describe_menu(*menu);
  }
  // Each pair ties a page-side key to the option field it fills. A missing or null key leaves the
  // field's default as it is.
  for (auto [key, target] : {std::pair{"tooltip", &item.tooltip}, {"title", &item.title},
                             {"tempDirPath", &item.temp_dir_path}}) {
    auto value = option_field<std::string>(options, key);
    if (!value) return field_error(value.error());
    if (*value) *target = std::move(**value);
  }
  auto as_template = option_field<bool>(options, "iconAsTemplate");
  if (!as_template) return field_error(as_template.error());
  item.icon_as_template = as_template->value_or(false);
  // Both spellings are accepted; the menu opens on a left click unless one of them says no.
  auto on_left = option_field<bool>(options, "menuOnLeftClick");
  if (!on_left) return field_error(on_left.error());
  auto show_on_left = option_field<bool>(options, "showMenuOnLeftClick");
  if (!show_on_left) return field_error(show_on_left.error());
  item.menu_on_left_click = on_left->value_or(true) && show_on_left->value_or(true);

  std::optional<PageChannel> handler;
  // The handler is an argument of the call beside "options", not a field in it, so its errors do
  // not go through `field_error`.
  auto handler_value = optional_arg<Json>(call, "handler");
  if (!handler_value) return std::unexpected(handler_value.error());
  if (*handler_value) {
    auto channel = PageChannel::from_argument(app, call.webview_label(), **handler_value);
    if (!channel) return std::unexpected(channel.error());
    handler = std::move(*channel);
  }

  auto created = app.platform().create_status_item(item);
  if (!created) return tray_error(created.error().text);
  // `add_status_item` takes over the created icon, so `created` must not be used after this line;
  // the rid is what later commands name the icon by.
  ResourceId rid = app.add_status_item(std::move(*created));
  if (menu) {
    // The node is registered under the icon's identifier, the same key that `cmd_remove_by_id`
    // hands to `forget_tray`.
    if (auto shown = menu_registry(app).show_on_tray(app, item.id, menu); !shown) return std::unexpected(shown.error());
  }
  // `insert_or_assign` matters when an earlier icon left a channel under the same identifier:
  // plain `insert` would keep the old one and send the new icon's events there.
  if (handler) handlers(app).by_icon.insert_or_assign(item.id, std::move(*handler));
  return Json::array({rid, item.id});
}

// An identifier that names no icon is answered with null, not with an error, so the page can use
// this command to ask whether an icon exists.
Result<Json> cmd_get_by_id(Invocation& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto rid = call.app().status_item_rid(*id);
  // An icon closed through its rid leaves its identifier behind; it names nothing any more.
  if (!rid || !call.app().resources().contains(*rid)) return Json(nullptr);
  return *rid;
}

Result<Json> cmd_remove_by_id(Invocation& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(id.error());
  const ApplicationHandle& app = call.app();
  // The removal comes first and decides the outcome: if it finds no icon, the call fails and
  // neither the menu registry nor the handlers are touched. On success both are cleared of the
  // identifier, so that a later icon of the same name does not inherit them.
  if (!app.remove_status_item(*id)) return fail("Can't find a tray associated with this id: " + *id);
  menu_registry(app).forget_tray(*id);
  handlers(app).by_icon.erase(*id);
  return nullptr;
}

// The commands that change one icon, by rid.
using IconCommand = Result<void> (*)(Invocation&, platform::StatusItem&);

// A missing "icon" and a null one are treated alike: both reach `icon_or_none` as null and give
// the default-made image.
Result<void> set_icon(Invocation& call, platform::StatusItem& item) {
  auto icon = optional_arg<Json>(call, "icon");
  if (!icon) return std::unexpected(icon.error());
  auto image = icon_or_none(call, "icon", icon->value_or(Json(nullptr)));
  if (!image) return std::unexpected(image.error());
  return native(item.set_icon(*image));
}

// A missing or null menu passes an empty pointer on. The change goes through the menu registry,
// not straight to the item, and the registry's error is returned without the "tray icon error: "
// prefix.
Result<void> set_menu(Invocation& call, platform::StatusItem& item) {
  auto value = optional_arg<Json>(call, "menu");
  if (!value) return std::unexpected(value.error());
  std::shared_ptr<MenuNode> menu;
  if (*value) {
    auto node = menu_argument(call, "menu", **value);
    if (!node) return std::unexpected(node.error());
    menu = *node;
  }
  return menu_registry(call.app()).show_on_tray(call.app(), item.id(), menu);
}

// The setter is a template argument, so each use is a function of its own with the member call
// fixed at compile time. A missing or null text is sent as the empty string, so the page cannot
// tell the two apart by the result.
template <Result<void> (platform::StatusItem::*Setter)(const std::string&)>
Result<void> set_text(Invocation& call, platform::StatusItem& item, const char* key) {
  auto text = optional_arg<std::string>(call, key);
  if (!text) return std::unexpected(text.error());
  return native((item.*Setter)(text->value_or("")));
}

// Unlike the texts, a flag is required: a missing or null value fails the call instead of standing
// for false.
template <Result<void> (platform::StatusItem::*Setter)(bool)>
Result<void> set_flag(Invocation& call, platform::StatusItem& item, const char* key) {
  auto flag = call.arg<bool>(key);
  if (!flag) return std::unexpected(flag.error());
  return native((item.*Setter)(*flag));
}

// The flag is decoded before the icon is changed, so a call without a valid "asTemplate" alters
// nothing. The image is then set first, and if that fails the template flag keeps its old value.
Result<void> set_icon_with_as_template(Invocation& call, platform::StatusItem& item) {
  auto as_template = call.arg<bool>("asTemplate");
  if (!as_template) return std::unexpected(as_template.error());
  if (auto icon = set_icon(call, item); !icon) return icon;
  return native(item.set_icon_as_template(*as_template));
}

const std::map<std::string, IconCommand, std::less<>>& icon_commands() {
  using platform::StatusItem;
  // Built once, on first use. The lambdas capture nothing and so convert to the plain
  // `IconCommand` pointer; their task is to bind the setter to the argument's key, which may
  // differ from the command's name: "set_temp_dir_path" reads "path", and
  // "set_show_menu_on_left_click" reads "onLeft".
  static const std::map<std::string, IconCommand, std::less<>> table{
      {"set_icon", set_icon},
      {"set_menu", set_menu},
      {"set_tooltip", [](Invocation& c, StatusItem& i) { return set_text<&StatusItem::set_tooltip>(c, i, "tooltip"); }},
      {"set_title", [](Invocation& c, StatusItem& i) { return set_text<&StatusItem::set_title>(c, i, "title"); }},
      {"set_temp_dir_path",
       [](Invocation& c, StatusItem& i) { return set_text<&StatusItem::set_temp_dir_path>(c, i, "path"); }},
      {"set_visible", [](Invocation& c, StatusItem& i) { return set_flag<&StatusItem::set_visible>(c, i, "visible"); }},
      {"set_icon_as_template",
       [](Invocation& c, StatusItem& i) { return set_flag<&StatusItem::set_icon_as_template>(c, i, "asTemplate"); }},
      {"set_icon_with_as_template", set_icon_with_as_template},
      {"set_show_menu_on_left_click",
       [](Invocation& c, StatusItem& i) { return set_flag<&StatusItem::set_menu_on_left_click>(c, i, "onLeft"); }},
  };
  return table;
}

// The shared frame of the commands in the table: it reads "rid", finds the icon, runs the command
// on it and answers null. A command therefore receives an existing icon and reads only its own
// arguments.
Result<Json> run_icon_command(Invocation& call, IconCommand command) {
  auto rid = call.arg<ResourceId>("rid");
  if (!rid) return std::unexpected(rid.error());
  auto item = status_item(call.app(), *rid);
  if (!item) return std::unexpected(item.error());
  if (auto done = command(call, **item); !done) return std::unexpected(done.error());
  return nullptr;
}

Json point(double x, double y) { return {{"x", x}, {"y", y}}; }

}  // namespace

bool TraySet::dispatch(Invocation& call) {
  // The command is chosen before anything runs, so an unknown name returns false with the call
  // unsettled and no work sent to the main thread.
  std::function<Result<Json>(Invocation&)> command;
  if (call.command() == "new") {
    command = cmd_new;
  } else if (call.command() == "get_by_id") {
    command = cmd_get_by_id;
  } else if (call.command() == "remove_by_id") {
    command = cmd_remove_by_id;
  } else if (auto it = icon_commands().find(call.command()); it != icon_commands().end()) {
    command = [icon_command = it->second](Invocation& c) { return run_icon_command(c, icon_command); };
  } else {
    return false;
  }
  // This failure is the answer if the main thread never runs the lambda; otherwise the lambda
  // overwrites it. Either way the call is settled exactly once below.
  Result<Json> result = fail("the event loop has ended");
  call.app().run_on_main([&] { result = command(call); });
  call.settle(result);
  return true;
}

void TraySet::on_event(const ApplicationHandle& app, const LoopEvent& event) {
  const auto* icon_event = std::get_if<loop::StatusItemEvent>(&event.kind);
  if (!icon_event) return;
  const platform::StatusItemEvent& e = icon_event->event;
  auto& by_icon = handlers(app).by_icon;
  auto handler = by_icon.find(e.id);
  // Having no channel is an ordinary case, as with an icon made without a handler or one the shell
  // made itself; the event is then dropped.
  if (handler == by_icon.end()) return;
  // The status-bar host tells where the pointer is, not where the icon sits: its area is the pointer's point.
  Json message{{"type", e.type},
               {"id", e.id},
               {"position", point(e.x, e.y)},
               {"rect", {{"position", point(e.x, e.y)}, {"size", {{"width", 0}, {"height", 0}}}}}};
  // The extra fields depend on the type: a "Click" carries both "button" and "buttonState", a
  // "DoubleClick" only "button", and other types neither.
  if (e.type == "Click" || e.type == "DoubleClick") message["button"] = e.button;
  if (e.type == "Click") message["buttonState"] = e.button_state;
  handler->second.send(ResponseBody::json(message));
}

}  // namespace trelmark::bridge::sets
