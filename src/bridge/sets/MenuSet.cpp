// The "menu" command set: menus and menu items made, changed and shown by the page, and their activations.
#include "bridge/sets/MenuSet.h"

#include <algorithm>
#include <map>

#include "bridge/sets/ImageSet.h"
#include "bridge/sets/MenuRegistry.h"
#include "bridge/sets/SetArguments.h"
#include "config/AppContext.h"
#include "bridge/sets/DefaultMenu.h"
#include "bridge/LoopEvent.h"
#include "platform/Platform.h"

namespace trelmark::bridge::sets {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

// Runs the page's menu commands on a tree of shared MenuNode objects and carries native
// activations back to the page. dispatch finds the command in one table and runs it on the main
// thread with the application's MenuRegistry. Commands on existing objects turn a rid and kind
// into a node through the calling web view's resource table; those that edit a node then call
// refresh, which describes the menus holding it again. New nodes come from build, which recurses
// through entries for nested items and tracks them by id. on_event uses those ids to toggle Check
// nodes and tell handlers.
std::unexpected<Error> menu_error(const std::string& message) { return fail("menu error: " + message); }

Result<ResourceTable*> table_of(const Invocation& call) {
  ResourceTable* table = call.app().webview_resources(call.webview_label());
  if (!table) return fail("webview not found");
  return table;
}

// The object under `rid` in the calling web view's table, if it is of `kind`.
Result<NodePtr> object(const Invocation& call, ResourceId rid, MenuKind kind) {
  auto table = table_of(call);
  // A missing web view is reported as an invalid rid, so the caller sees one kind of failure for a
  // bad reference.
  if (!table) return fail(invalid_resource_message(rid));
  auto resource = (*table)->get<MenuResource>(rid);
  // The kind sent by the page must match the node's own. A rid that exists but holds another kind
  // fails with the same message as an unknown rid.
  if (!resource || (*resource)->node()->kind != kind) return fail(invalid_resource_message(rid));
  return (*resource)->node();
}

Result<MenuKind> kind_argument(const Invocation& call, std::string_view key, const Json& value) {
  auto name = decode<std::string>(value);
  if (!name) return invalid_args(call, key, name.error().text);
  auto kind = parse_kind(*name);
  if (!kind) {
    // The list in this message is written by hand and has to follow kKinds when a kind is added.
    return invalid_args(call, key,
                        "unknown variant `" + *name +
                            "`, expected one of `Menu`, `MenuItem`, `Predefined`, `Submenu`, `Check`, `Icon`");
  }
  return *kind;
}

// The object named by the call's `rid` and `kind`.
Result<NodePtr> addressed(const Invocation& call) {
  auto rid = TRY(call.arg<ResourceId>("rid"));
  auto kind_value = TRY(call.arg<Json>("kind"));
  auto kind = TRY(kind_argument(call, "kind", kind_value));
  return object(call, rid, kind);
}

// An existing object written as [rid, kind].
Result<NodePtr> reference_argument(const Invocation& call, std::string_view key, const Json& value) {
  // Exactly two elements are accepted, as in [7, "Submenu"]; the rid is decoded first, then the
  // kind.
  if (!value.is_array() || value.size() != 2) {
    return invalid_args(call, key, invalid_type(value, "a [rid, kind] pair").error().text);
  }
  auto rid = decode<ResourceId>(value[0]);
  if (!rid) return invalid_args(call, key, rid.error().text);
  auto kind = TRY(kind_argument(call, key, value[1]));
  return object(call, *rid, kind);
}

// Adds `node` to the calling web view's table under a new rid: [rid, id], or [rid, id, kind] with `with_kind`.
Result<Json> hand_out(const Invocation& call, const NodePtr& node, bool with_kind) {
  ResourceTable* table = TRY(table_of(call));
  // The new resource shares ownership of the node, so the node outlives its removal from a menu.
  // Asking twice for the items of a menu with three children adds six entries to the table for
  // three nodes.
  ResourceId rid = table->add(std::make_shared<MenuResource>(node));
  Json reference = Json::array({rid, node->id});
  if (with_kind) reference.push_back(kind_name(node->kind));
  return reference;
}

Result<Json> hand_out_or_null(const Invocation& call, const NodePtr& node, bool with_kind) {
  // Absence is an ordinary answer here, given to the page as null and not as an error.
  if (!node) return Json(nullptr);
  return hand_out(call, node, with_kind);
}

// An icon argument: null clears it, {"native": name} names a system icon, anything else is an image.
Result<void> apply_icon(const Invocation& call, std::string_view key, const Json& value, MenuNode& node) {
  if (value.is_null()) {
    node.icon.reset();
    node.icon_name.clear();
    return {};
  }
  if (value.is_object() && value.contains("native")) {
    auto name = decode<std::string>(value["native"]);
    if (!name) return invalid_args(call, key, "field `native`: " + name.error().text);
    const auto& names = platform::native_icon_names();
    // The name is checked before the node is touched, so an unknown name leaves the present icon
    // in place.
    if (std::ranges::find(names, *name) == names.end()) return menu_error("unknown native icon `" + *name + "`");
    node.icon.reset();
    node.icon_name = *name;
    return {};
  }
  // A node has either an image or a system icon name, never both after this function succeeds. A
  // failing image returns before the name is cleared.
  node.icon = TRY(image_argument(call, key, value));
  node.icon_name.clear();
  return {};
}

Result<void> apply_accelerator(const std::optional<std::string>& text, MenuNode& node) {
  if (!text) {
    node.accelerator.reset();
    return {};
  }
  // Parsed into a local first, so text that does not parse leaves the node's earlier accelerator
  // as it was.
  auto accelerator = platform::parse_accelerator(*text);
  if (!accelerator) return menu_error(accelerator.error().text);
  node.accelerator = std::move(*accelerator);
  return {};
}

// "Copy", or {"About": null | {name, version, ...}}.
Result<void> apply_predefined(const Invocation& call, const Json& item, MenuNode& node) {
  std::string name;
  const Json* fields = nullptr;
  if (item.is_string()) {
    name = item.get<std::string>();
  } else if (item.is_object() && item.size() == 1) {
    name = item.begin().key();
    fields = &item.begin().value();
  } else {
    return invalid_args(call, "options", "field `item`: " + invalid_type(item, "a predefined item").error().text);
  }
  auto standard = predefined_item(name);
  if (!standard) return invalid_args(call, "options", "field `item`: unknown predefined item `" + name + "`");
  node.predefined = *standard;
  // Details matter for About alone: {"Copy": {...}} has the same effect as "Copy". About with null
  // details leaves node.about empty.
  if (*standard != platform::StandardItem::About || !fields || fields->is_null()) return {};
  platform::AboutInfo about;
  // Pairs each page field with the member it fills, so that one loop handles all the plain
  // strings. A new string field needs just a row here.
  std::pair<const char*, std::string*> texts[] = {
      {"name", &about.name},         {"version", &about.version},          {"shortVersion", &about.short_version},
      {"comments", &about.comments}, {"copyright", &about.copyright},      {"license", &about.license},
      {"website", &about.website},   {"websiteLabel", &about.website_label}, {"credits", &about.credits}};
  for (auto [key, target] : texts) {
    // Two layers come back: the outer one fails when the field cannot be read, the inner one is
    // empty when the field is not given. A field not given keeps the member's default.
    auto value = option_field<std::string>(*fields, key);
    if (!value) return invalid_args(call, "options", "About " + value.error().text);
    if (*value) *target = std::move(**value);
  }
  auto authors = option_field<std::vector<std::string>>(*fields, "authors");
  if (!authors) return invalid_args(call, "options", "About " + authors.error().text);
  if (*authors) about.authors = std::move(**authors);
  if (fields->contains("icon") && !(*fields)["icon"].is_null()) {
    about.icon = TRY(image_argument(call, "options", (*fields)["icon"]));
  }
  node.about = std::move(about);
  return {};
}

// Keeps the tree sound for the recursive walks. If submenu A holds submenu B, adding A to B is
// refused because contains(A, B) is true; a cycle would make contains and describe_item recurse
// without end. The same child may still appear twice in one parent.
Result<void> check_child(const MenuNode& parent, const NodePtr& child) {
  if (child->kind == MenuKind::Menu) return menu_error("a Menu cannot be an item of another menu");
  if (contains(*child, &parent)) return menu_error("a submenu cannot contain itself");
  return {};
}

// Declared ahead because build, entries and entry call one another in a circle to make nested
// submenus.
Result<NodePtr> build(const Invocation& call, MenuKind kind, const Json& options, std::optional<PageChannel> handler,
                      MenuRegistry& registry);

// An entry of an `items` list: [rid, kind] of an existing object, or the options of a new one, whose kind follows
// from its fields.
Result<NodePtr> entry(const Invocation& call, const Json& value, MenuRegistry& registry) {
  if (value.is_array()) return reference_argument(call, "items", value);
  if (!value.is_object()) return invalid_args(call, "items", invalid_type(value, "a menu item").error().text);
  MenuKind kind = MenuKind::MenuItem;
  // Presence of a field decides, not its value, and the first match wins. {"checked": false,
  // "icon": ...} becomes a Check, and build does not read the icon of a Check.
  if (value.contains("item")) {
    kind = MenuKind::Predefined;
  } else if (value.contains("items")) {
    kind = MenuKind::Submenu;
  } else if (value.contains("checked")) {
    kind = MenuKind::Check;
  } else if (value.contains("icon")) {
    kind = MenuKind::Icon;
  }
  std::optional<PageChannel> handler;
  // A nested entry carries its handler among its own fields, whereas the "new" command takes it as
  // a separate argument. Missing or null means that nobody is told of the choice.
  if (auto it = value.find("handler"); it != value.end() && !it->is_null()) {
    handler = TRY(PageChannel::from_argument(call.app(), call.webview_label(), *it));
  }
  return build(call, kind, value, std::move(handler), registry);
}

// Returns all the nodes or an error, without changing the parent. If the third entry fails, the
// two before it are dropped; the registry holds its nodes weakly, so new ones among them do not
// linger there.
Result<std::vector<NodePtr>> entries(const Invocation& call, const MenuNode& parent, const Json& items,
                                     MenuRegistry& registry) {
  if (!items.is_array()) return invalid_args(call, "items", invalid_type(items, "a sequence").error().text);
  std::vector<NodePtr> nodes;
  for (const Json& item : items) {
    auto node = TRY(entry(call, item, registry));
    TRY(check_child(parent, node));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

Result<NodePtr> build(const Invocation& call, MenuKind kind, const Json& options, std::optional<PageChannel> handler,
                      MenuRegistry& registry) {
  // Null is allowed because cmd_new passes it when the page gave no options; the defaults of
  // MenuNode then apply.
  if (!options.is_null() && !options.is_object()) {
    return invalid_args(call, "options", invalid_type(options, "a map").error().text);
  }
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  auto field_error = [&](const Error& error) { return invalid_args(call, "options", error.text); };

  auto id = option_field<std::string>(options, "id");
  if (!id) return field_error(id.error());
  // A given id is kept as it is, without a check for duplicates. Nodes that share an id are all
  // found by with_id when one of them is activated.
  node->id = *id ? std::move(**id) : next_menu_id();
  auto text = option_field<std::string>(options, "text");
  if (!text) return field_error(text.error());
  if (*text) node->text = std::move(**text);
  auto enabled = option_field<bool>(options, "enabled");
  if (!enabled) return field_error(enabled.error());
  if (*enabled) node->enabled = **enabled;
  // For other kinds an accelerator field is ignored, not refused.
  if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon) {
    auto accelerator = option_field<std::string>(options, "accelerator");
    if (!accelerator) return field_error(accelerator.error());
    TRY(apply_accelerator(*accelerator, *node));
  }
  if (kind == MenuKind::Check) {
    auto checked = option_field<bool>(options, "checked");
    if (!checked) return field_error(checked.error());
    node->checked = checked->value_or(false);
  }
  // The contains test must come first: indexing a const JSON object with a missing key is
  // undefined in nlohmann::json.
  if ((kind == MenuKind::Icon || kind == MenuKind::Submenu) && options.contains("icon")) {
    TRY(apply_icon(call, "options", options["icon"], *node));
  }
  if (kind == MenuKind::Predefined) {
    auto item = options.is_object() ? options.find("item") : options.end();
    // Null options end up here too, since a Predefined node means nothing without the name of its
    // item.
    if (item == options.end()) return invalid_args(call, "options", "missing field `item`");
    TRY(apply_predefined(call, *item, *node));
  }
  if (node->is_container() && options.contains("items") && !options["items"].is_null()) {
    // The children are built and tracked before their parent is, and a failure in any of them
    // abandons the parent as well.
    node->children = TRY(entries(call, *node, options["items"], registry));
  }
  node->handler = std::move(handler);
  // Comes after the id is set, because the registry files the node under the id it has now;
  // changing node->id later would not move that entry.
  registry.track(node);
  return node;
}

// Lets through Menu and Submenu, the two kinds whose children are read and described.
Result<NodePtr> container(const Invocation& call) {
  auto node = addressed(call);
  if (!node) return node;
  if (!(*node)->is_container()) return fail("unexpected menu item kind");
  return node;
}

// ---- commands ----

Result<Json> cmd_new(Invocation& call, MenuRegistry& registry) {
  auto kind_value = TRY(call.arg<Json>("kind"));
  auto kind = TRY(kind_argument(call, "kind", kind_value));
  auto options = TRY(optional_arg<Json>(call, "options"));
  std::optional<PageChannel> handler;
  auto handler_value = TRY(optional_arg<Json>(call, "handler"));
  // Only this argument sets the handler of the top object; build does not look for one in the
  // options.
  if (handler_value) handler = TRY(PageChannel::from_argument(call.app(), call.webview_label(), *handler_value));
  auto node = TRY(build(call, kind, options.value_or(Json(nullptr)), std::move(handler), registry));
  return hand_out(call, node, false);
}

Result<Json> cmd_create_default(Invocation& call, MenuRegistry&) {
  // Builds a separate tree with a new root id on each call, so edits to it do not touch the
  // registry's app_menu. Its nodes are not tracked, so on_event does not find them.
  auto menu = menu_from_description(default_menu(call.app().context().package), next_menu_id());
  return hand_out(call, menu, false);
}

// append, prepend and insert.
Result<Json> add_items(Invocation& call, MenuRegistry& registry, std::optional<std::size_t> at) {
  auto parent = TRY(container(call));
  auto items = TRY(call.arg<Json>("items"));
  std::size_t position = parent->children.size();
  if (at) {
    // The end itself is a valid place: with three children, 0 to 3 are accepted and 4 fails. This
    // is tested before the entries are built, so a bad position creates no nodes.
    if (*at > position) return menu_error("position " + std::to_string(*at) + " is past the end of the menu");
    position = *at;
  }
  // All entries must succeed before the insertion below, so the menu gets the whole list or stays
  // unchanged.
  auto nodes = TRY(entries(call, *parent, items, registry));
  auto& children = parent->children;
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(position), nodes.begin(), nodes.end());
  registry.refresh(call.app(), *parent);
  return nullptr;
}

Result<Json> cmd_append(Invocation& call, MenuRegistry& registry) { return add_items(call, registry, std::nullopt); }
// A list keeps its order at the front: prepending [a, b] to [c] gives [a, b, c].
Result<Json> cmd_prepend(Invocation& call, MenuRegistry& registry) { return add_items(call, registry, 0); }
Result<Json> cmd_insert(Invocation& call, MenuRegistry& registry) {
  return add_items(call, registry, TRY(call.arg<std::uint64_t>("position")));
}

Result<Json> cmd_remove(Invocation& call, MenuRegistry& registry) {
  auto parent = TRY(container(call));
  auto item_value = TRY(call.arg<Json>("item"));
  auto item = TRY(reference_argument(call, "item", item_value));
  auto& children = parent->children;
  // Compares node pointers, so any rid of the same node will do, including one from an earlier
  // read-back. If the node is in the menu twice, the first place is removed.
  auto it = std::ranges::find(children, item);
  if (it == children.end()) return menu_error("the item is not in this menu");
  children.erase(it);
  registry.refresh(call.app(), *parent);
  return nullptr;
}

Result<Json> cmd_remove_at(Invocation& call, MenuRegistry& registry) {
  auto parent = TRY(container(call));
  auto position = TRY(call.arg<std::uint64_t>("position"));
  auto& children = parent->children;
  // Past the end the answer is null, unlike cmd_insert, which fails for a bad position.
  if (position >= children.size()) return Json(nullptr);
  // The copy keeps the node alive across the erase, since the menu may hold the last reference,
  // and it is needed for the answer below.
  NodePtr removed = children[position];
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
  registry.refresh(call.app(), *parent);
  return hand_out(call, removed, true);
}

Result<Json> cmd_items(Invocation& call, MenuRegistry&) {
  auto parent = TRY(container(call));
  Json list = Json::array();
  // Covers direct children, each under a fresh rid even if the page already has one for it.
  for (const auto& child : parent->children) list.push_back(TRY(hand_out(call, child, true)));
  return list;
}

Result<Json> cmd_get(Invocation& call, MenuRegistry&) {
  auto parent = TRY(container(call));
  auto id = TRY(call.arg<std::string>("id"));
  // Searches nested submenus too, but not the container itself.
  return hand_out_or_null(call, find_by_id(*parent, id), true);
}

// The window named by the optional `window` argument, or the calling one.
Result<platform::Window*> window_argument(const Invocation& call) {
  auto label = TRY(optional_arg<std::string>(call, "window"));
  // An empty label counts as no label and selects the calling window.
  const std::string& name = label && !label->empty() ? *label : call.window_label();
  platform::Window* window = call.app().window(name);
  if (!window) return fail("window not found");
  return window;
}

// {"Physical": {x, y}} or {"Logical": {x, y}}.
Result<std::optional<platform::MenuPosition>> position_argument(const Invocation& call) {
  auto at = TRY(optional_arg<Json>(call, "at"));
  // Without "at" the platform call receives no position.
  if (!at) return std::nullopt;
  const Json& value = *at;
  // Exactly one of the two keys must be there, so that begin() below is sure to be the point.
  // {"Logical": {"x": 10, "y": 20}} gives physical false, x 10 and y 20.
  if (!value.is_object() || value.size() != 1 || (!value.contains("Physical") && !value.contains("Logical"))) {
    return invalid_args(call, "at", invalid_type(value, "a Physical or Logical position").error().text);
  }
  platform::MenuPosition position;
  position.physical = value.contains("Physical");
  const Json& point = value.begin().value();
  auto x = option_field<double>(point, "x");
  auto y = option_field<double>(point, "y");
  // Both coordinates are required. The message tells apart a field that could not be read from one
  // that was not given.
  if (!x || !*x) return invalid_args(call, "at", x ? "missing field `x`" : x.error().text);
  if (!y || !*y) return invalid_args(call, "at", y ? "missing field `y`" : y.error().text);
  position.x = **x;
  position.y = **y;
  return position;
}

Result<Json> cmd_popup(Invocation& call, MenuRegistry&) {
  auto menu = TRY(container(call));
  auto* window = TRY(window_argument(call));
  auto at = TRY(position_argument(call));
  // Passes a description made at this moment. The registry does not record the popup, so refresh
  // does not reach it after later edits.
  auto shown = call.app().platform().popup_menu(*window, describe_menu(*menu), at);
  if (!shown) return menu_error(shown.error().text);
  return nullptr;
}

// For commands that work on one fixed kind: the page sends just the rid, and a node of another
// kind fails as an invalid resource.
Result<NodePtr> menu_rid(const Invocation& call, MenuKind kind) {
  return object(call, TRY(call.arg<ResourceId>("rid")), kind);
}

Result<Json> cmd_set_as_app_menu(Invocation& call, MenuRegistry& registry) {
  auto menu = TRY(menu_rid(call, MenuKind::Menu));
  auto installed = call.app().platform().set_application_menu(describe_menu(*menu));
  if (!installed) return menu_error(installed.error().text);
  // Recorded after the native call succeeds, so a failure leaves the registry naming the menu it
  // had. The page gets the replaced menu under a new rid and can put it back.
  NodePtr previous = std::exchange(registry.app_menu, menu);
  return hand_out_or_null(call, previous, false);
}

Result<Json> cmd_set_as_window_menu(Invocation& call, MenuRegistry& registry) {
  auto menu = TRY(menu_rid(call, MenuKind::Menu));
  auto* window = TRY(window_argument(call));
  auto installed = call.app().platform().set_window_menu(*window, describe_menu(*menu));
  if (!installed) return menu_error(installed.error().text);
  // For a window without an entry, operator[] first makes a null one and the exchange fills it at
  // once; refresh dereferences the stored pointers, so none may stay null. The answer is then
  // null.
  NodePtr previous = std::exchange(registry.window_menus[window->label()], menu);
  return hand_out_or_null(call, previous, false);
}

// The platform's Window and Help menus: remembered; the GTK front-end has no such menus to fill.
Result<Json> cmd_set_as_windows_menu(Invocation& call, MenuRegistry& registry) {
  registry.windows_submenu = TRY(menu_rid(call, MenuKind::Submenu));
  return nullptr;
}

Result<Json> cmd_set_as_help_menu(Invocation& call, MenuRegistry& registry) {
  registry.help_submenu = TRY(menu_rid(call, MenuKind::Submenu));
  return nullptr;
}

Result<Json> cmd_text(Invocation& call, MenuRegistry&) {
  auto node = TRY(addressed(call));
  const MenuNode& item = *node;
  if (item.kind == MenuKind::Menu) return fail("unexpected menu item kind");
  // The standard label is worked out for the answer and not stored: "Quit {}" with product "Foo"
  // reads "Quit Foo" while the node's text stays empty.
  if (item.kind == MenuKind::Predefined && item.text.empty()) {
    return predefined_label(item.predefined, call.app().context().package.name);
  }
  return item.text;
}

Result<Json> cmd_set_text(Invocation& call, MenuRegistry& registry) {
  auto node = TRY(addressed(call));
  if (node->kind == MenuKind::Menu) return fail("unexpected menu item kind");
  // On a Predefined node this text takes the place of the standard label in cmd_text; setting it
  // to empty brings that label back there.
  node->text = TRY(call.arg<std::string>("text"));
  registry.refresh(call.app(), *node);
  return nullptr;
}

// True for MenuItem, Submenu, Check and Icon; the getter and setter share it so that they accept
// the same kinds.
bool has_enabled_state(MenuKind kind) { return kind != MenuKind::Menu && kind != MenuKind::Predefined; }

Result<Json> cmd_is_enabled(Invocation& call, MenuRegistry&) {
  auto node = TRY(addressed(call));
  if (!has_enabled_state(node->kind)) return fail("unexpected menu item kind");
  return node->enabled;
}

Result<Json> cmd_set_enabled(Invocation& call, MenuRegistry& registry) {
  auto node = TRY(addressed(call));
  if (!has_enabled_state(node->kind)) return fail("unexpected menu item kind");
  node->enabled = TRY(call.arg<bool>("enabled"));
  registry.refresh(call.app(), *node);
  return nullptr;
}

Result<Json> cmd_set_accelerator(Invocation& call, MenuRegistry& registry) {
  auto node = TRY(addressed(call));
  MenuKind kind = node->kind;
  if (kind != MenuKind::MenuItem && kind != MenuKind::Check && kind != MenuKind::Icon) {
    return fail("unexpected menu item kind");
  }
  auto accelerator = TRY(optional_arg<std::string>(call, "accelerator"));
  // Leaving the argument out removes the accelerator. A parse error returns before refresh, with
  // the node unchanged.
  TRY(apply_accelerator(accelerator, *node));
  registry.refresh(call.app(), *node);
  return nullptr;
}

Result<Json> cmd_is_checked(Invocation& call, MenuRegistry&) { return TRY(menu_rid(call, MenuKind::Check))->checked; }

Result<Json> cmd_set_checked(Invocation& call, MenuRegistry& registry) {
  auto node = TRY(menu_rid(call, MenuKind::Check));
  node->checked = TRY(call.arg<bool>("checked"));
  registry.refresh(call.app(), *node);
  return nullptr;
}

Result<Json> cmd_set_icon(Invocation& call, MenuRegistry& registry) {
  auto node = TRY(addressed(call));
  if (node->kind != MenuKind::Icon && node->kind != MenuKind::Submenu) return fail("unexpected menu item kind");
  auto icon = TRY(optional_arg<Json>(call, "icon"));
  // A missing icon is passed on as null, which clears both the image and the system icon name; the
  // node keeps its kind.
  TRY(apply_icon(call, "icon", icon.value_or(Json(nullptr)), *node));
  registry.refresh(call.app(), *node);
  return nullptr;
}

using Command = Result<Json> (*)(Invocation&, MenuRegistry&);

// Built once, on first use. A new command needs a function with the Command signature and a row
// here; the keys are the names dispatch matches against the call.
const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table{
      {"new", cmd_new},
      {"create_default", cmd_create_default},
      {"append", cmd_append},
      {"prepend", cmd_prepend},
      {"insert", cmd_insert},
      {"remove", cmd_remove},
      {"remove_at", cmd_remove_at},
      {"items", cmd_items},
      {"get", cmd_get},
      {"popup", cmd_popup},
      {"set_as_app_menu", cmd_set_as_app_menu},
      {"set_as_window_menu", cmd_set_as_window_menu},
      {"set_as_windows_menu_for_nsapp", cmd_set_as_windows_menu},
      {"set_as_help_menu_for_nsapp", cmd_set_as_help_menu},
      {"text", cmd_text},
      {"set_text", cmd_set_text},
      {"is_enabled", cmd_is_enabled},
      {"set_enabled", cmd_set_enabled},
      {"set_accelerator", cmd_set_accelerator},
      {"is_checked", cmd_is_checked},
      {"set_checked", cmd_set_checked},
      {"set_icon", cmd_set_icon},
  };
  return table;
}

}  // namespace

Result<void> MenuSet::initialize(const ApplicationHandle& app, const nlohmann::json&) {
  // The application menu installed by the build, as the menu that set_as_app_menu hands back first.
  auto registry = std::make_shared<MenuRegistry>();
  // This records the menu without installing it. It also gives refresh a tree to compare against
  // when the page edits the default menu.
  registry->app_menu = menu_from_description(default_menu(app.context().package), next_menu_id());
  app.manage(registry);
  return {};
}

bool MenuSet::dispatch(Invocation& call) {
  auto command = commands().find(call.command());
  // False leaves the call unsettled, which tells the caller that this set does not know the
  // command.
  if (command == commands().end()) return false;
  const ApplicationHandle& app = call.app();
  // This error is the answer if the lambda below never runs.
  Result<Json> result = fail("the event loop has ended");
  // The lambda writes to locals by reference, so it must not run after this function has returned.
  // The registry is looked up inside it to stay on the main thread.
  app.run_on_main([&] { result = command->second(call, menu_registry(app)); });
  call.settle(result);
  return true;
}

void MenuSet::on_event(const ApplicationHandle& app, const LoopEvent& event) {
  const auto* activation = std::get_if<loop::MenuEvent>(&event.kind);
  if (!activation) return;
  MenuRegistry& registry = menu_registry(app);
  // with_id returns owning pointers in a list of its own, so the nodes stay alive during the loop
  // even if the registry changes.
  for (const auto& node : registry.with_id(activation->id)) {
    if (node->kind == MenuKind::Check) {
      // The node's state is flipped and shown before its handler is told. Two Check nodes with the
      // same id are both flipped.
      node->checked = !node->checked;
      registry.refresh(app, *node);
    }
    if (node->handler) node->handler->send(ResponseBody::json(node->id));
  }
}

}  // namespace trelmark::bridge::sets
