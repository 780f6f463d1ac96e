// A StatusNotifierWatcher for tests, and the calls a status-bar host makes on the items it shows.
#include "support/sni-watcher.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace trelmark::test {

using platform::gtk::GErrorPtr;

namespace {

// Plays both sides of the StatusNotifierItem protocol: the watcher that items register with, and a
// host's requests to items and their menus. A registration enters through method_call, which
// checks that the bus name has an owner; add then stores the item, announces it and tells the
// listener, and remove undoes this when the name vanishes. The watcher's lookup and the host's
// requests all go through call, which runs the main context while it waits, so other callbacks,
// further registrations among them, can run in the middle of them.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// GDBus checks incoming calls against this description, which is why method_call can unpack its
// one string without testing the type and the property getter is asked only for the properties
// listed here.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

GDBusInterfaceInfo* watcher_interface() {
  // Parsed once and never released, because the interface returned below belongs to the node.
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// The three forms items register with: an object path on the caller's connection, "name/path", or a bare name.
SniService parse_service(const std::string& service, const char* sender) {
  // The leading slash must be tested first, or the search below would split at 0 and leave an
  // empty bus name. From sender ":1.7", "/a/b" gives {":1.7", "/a/b"}, ":1.9/a/b" gives {":1.9",
  // "/a/b"} and ":1.9" gives {":1.9", "/StatusNotifierItem"}.
  if (service.starts_with('/')) return {sender, service};
  const auto slash = service.find('/');
  if (slash != std::string::npos) return {service.substr(0, slash), service.substr(slash)};
  return {service, kItemPath};
}

// Where the reply callback leaves its outcome. done is a flag of its own because a failed call
// also leaves value null; once it is set, exactly one of value and error is filled in.
struct PendingCall {
  bool done = false;
  GVariant* value = nullptr;
  GError* error = nullptr;
};

// Makes an asynchronous call look synchronous by iterating the default main context until the
// reply is in, so objects served by this same thread can still answer. It must run on a thread
// that uses that context, as the reply is dispatched there. An unanswered call fails after 5000
// ms, and a floating `parameters` is consumed.
Result<GVariantPtr> call(GDBusConnection* bus, const std::string& name, const std::string& path,
                         const char* interface, const char* method, GVariant* parameters) {
  PendingCall pending;
  g_dbus_connection_call(
      bus, name.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<PendingCall*>(data);
        p->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
        p->done = true;
      },
      &pending);
  while (!pending.done) g_main_context_iteration(nullptr, TRUE);
  if (!pending.value) {
    GErrorPtr error(pending.error);
    return fail(error->message);
  }
  return GVariantPtr(pending.value);
}

// Menu labels mark an access key with one underscore and write a literal one as two. Each pair
// becomes one and single ones stay: "a__b" gives "a_b", "_File" is unchanged and "a___b" gives
// "a__b".
std::string undouble_underscores(const std::string& label) {
  std::string text;
  for (std::size_t i = 0; i < label.size(); ++i) {
    text += label[i];
    if (label[i] == '_' && i + 1 < label.size() && label[i + 1] == '_') ++i;
  }
  return text;
}

}  // namespace

// Exports the watcher object and asks for its bus name. The outcome arrives only once the main
// context runs: either the state becomes Owned and on_ready is called, or it becomes Lost. The
// callbacks hold a plain pointer to this object, so it must stay at its address until the
// destructor has cancelled them.
SniWatcher::SniWatcher(GDBusConnection* bus, Listener listener, std::function<void()> on_ready)
    : bus_(GObjectPtr<GDBusConnection>::retain(bus)), listener_(std::move(listener)), on_ready_(std::move(on_ready)) {
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<SniWatcher*>(self)->method_call(sender, method, parameters, invocation);
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
         gpointer self) -> GVariant* {
        const std::string_view property = name;
        // Items are told that a host is present whether or not one has registered, so they have no
        // reason to hold back their icon.
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        // The one property left is the list of registered items, built afresh from items_ at each
        // read.
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
        for (const SniService& item : static_cast<SniWatcher*>(self)->items_) {
          g_variant_builder_add(&builder, "s", item.text().c_str());
        }
        return g_variant_builder_end(&builder);
      },
      nullptr,
      {}};
  // The object is exported before the name is requested, so a client that reacts to the name
  // appearing finds the object already there.
  registration_id_ =
      g_dbus_connection_register_object(bus, kWatcherPath, watcher_interface(), &vtable, this, nullptr, nullptr);
  owner_id_ = g_bus_own_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer data) {
        auto* self = static_cast<SniWatcher*>(data);
        self->state_ = State::Owned;
        if (self->on_ready_) self->on_ready_();
      },
      [](GDBusConnection*, const char*, gpointer self) { static_cast<SniWatcher*>(self)->state_ = State::Lost; },
      this, nullptr);
}

SniWatcher::~SniWatcher() {
  g_bus_unown_name(owner_id_);
  for (const auto& [name, watch] : name_watches_) g_bus_unwatch_name(watch);
  if (registration_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
}

void SniWatcher::method_call(const char* sender, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation) {
  const char* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::string_view(method) == "RegisterStatusNotifierHost") {
    // A host's registration is acknowledged but not recorded, and no signal is sent for it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  SniService item = parse_service(service, sender);
  // An item whose name has no owner must not get into the list: its watch would report the name as
  // vanished, and the listener would see it come and go at once.
  auto owner = call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetNameOwner", g_variant_new("(s)", item.bus_name.c_str()));
  if (!owner) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.ServiceUnknown",
                                               ("no owner for " + item.bus_name).c_str());
    return;
  }
  // Signal and listener both run before the caller gets its reply. A repeated registration is
  // answered with success too, though add ignores it.
  add(std::move(item));
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void SniWatcher::add(SniService item) {
  const std::string text = item.text();
  // Comparing the full text makes "/a/b" sent by ":1.7" and an explicit ":1.7/a/b" the same item.
  // The test belongs here, after the owner lookup, because an equal registration may have been
  // handled while that lookup waited.
  if (std::ranges::any_of(items_, [&](const SniService& known) { return known.text() == text; })) return;
  // Items that share a bus name share one watch, and remove drops them all together when it fires.
  if (!name_watches_.contains(item.bus_name)) {
    name_watches_[item.bus_name] = g_bus_watch_name_on_connection(
        bus_.get(), item.bus_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
        [](GDBusConnection*, const char* name, gpointer self) { static_cast<SniWatcher*>(self)->remove(name); }, this,
        nullptr);
  }
  // The item is stored before the signal goes out, so a client that reads the item list in
  // response finds it there.
  items_.push_back(item);
  emit("StatusNotifierItemRegistered", text);
  if (listener_) listener_(item, true);
}

void SniWatcher::remove(const std::string& bus_name) {
  // The watch goes along with the items; if its entry stayed, add would take a later registration
  // under this name as already watched.
  g_bus_unwatch_name(name_watches_[bus_name]);
  name_watches_.erase(bus_name);
  // Items are taken out of items_ before anyone is told, so a listener that runs the main context,
  // and with it add, cannot disturb a loop over items_.
  std::vector<SniService> gone;
  std::erase_if(items_, [&](const SniService& item) {
    if (item.bus_name != bus_name) return false;
    gone.push_back(item);
    return true;
  });
  for (const SniService& item : gone) {
    emit("StatusNotifierItemUnregistered", item.text());
    if (listener_) listener_(item, false);
  }
}

void SniWatcher::emit(const char* signal, const std::string& item) {
  // A null destination broadcasts the signal to every client subscribed to it.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kWatcherPath, kWatcherName, signal,
                                g_variant_new("(s)", item.c_str()), nullptr);
}

Result<GVariantPtr> sni_get_property(GDBusConnection* bus, const SniService& item, const char* name) {
  auto reply = call(bus, item.bus_name, item.object_path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return std::unexpected(reply.error());
  GVariant* value = nullptr;
  // Get wraps its answer in a variant; the "v" format unwraps it and hands over a reference, which
  // the returned pointer then owns.
  g_variant_get(reply->get(), "(v)", &value);
  return GVariantPtr(value);
}

// Turns one menu node, and through recursion its whole subtree, into plain data. A node is a tuple
// of id, property dictionary and children. Menus may leave out properties that have their default
// value, so a missing one falls back to a default: enabled is true and toggle_state is -1.
SniMenuEntry sni_parse_layout(GVariant* layout) {
  SniMenuEntry entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(layout, "(i@a{sv}@av)", &entry.id, &properties, &children);
  // The "@" formats above return new references, which these two owners release. The "&s" lookups
  // below only borrow text from the dictionary, so it is copied into the entry.
  GVariantPtr own_properties(properties);
  GVariantPtr own_children(children);
  const char* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
  if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
  if (g_variant_lookup(properties, "children-display", "&s", &text)) entry.submenu = std::string_view(text) == "submenu";
  gboolean enabled = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
  gint32 toggle_state = -1;
  if (g_variant_lookup(properties, "toggle-state", "i", &toggle_state)) entry.toggle_state = toggle_state;
  if (g_variant_lookup(properties, "icon-name", "&s", &text)) entry.icon_name = text;
  GVariantPtr icon_data(g_variant_lookup_value(properties, "icon-data", G_VARIANT_TYPE("ay")));
  entry.icon_data = icon_data && g_variant_n_children(icon_data.get()) > 0;
  // A shortcut is a list of key combinations, each a list of key names: [["Control", "s"]] becomes
  // one inner vector of two strings.
  GVariantPtr shortcut(g_variant_lookup_value(properties, "shortcut", G_VARIANT_TYPE("aas")));
  for (gsize i = 0; shortcut && i < g_variant_n_children(shortcut.get()); ++i) {
    GVariantPtr keys(g_variant_get_child_value(shortcut.get(), i));
    gsize count = 0;
    const gchar** names = g_variant_get_strv(keys.get(), &count);
    entry.shortcut.emplace_back(names, names + count);
    // Only the array is freed; the strings belong to keys and were copied just before.
    g_free(names);
  }
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child is boxed in a variant, as D-Bus has no recursive types, and must be unboxed
    // before it can be parsed as a node.
    GVariantPtr boxed(g_variant_get_child_value(children, i));
    GVariantPtr child(g_variant_get_variant(boxed.get()));
    entry.children.push_back(sni_parse_layout(child.get()));
  }
  return entry;
}

Result<std::vector<SniMenuEntry>> sni_menu_layout(GDBusConnection* bus, const std::string& bus_name,
                                                  const std::string& menu_path) {
  // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty name list asks for
  // every property.
  auto reply = call(bus, bus_name, menu_path, kMenuInterface, "GetLayout",
                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return std::unexpected(reply.error());
  // Child 0 of the reply is the layout's revision and child 1 the root node. The root is not a
  // visible entry, so just its children are returned.
  GVariantPtr layout(g_variant_get_child_value(reply->get(), 1));
  return sni_parse_layout(layout.get()).children;
}

Result<void> sni_menu_click(GDBusConnection* bus, const std::string& bus_name, const std::string& menu_path, int id) {
  // A click needs no data, but the signature demands a variant, so a 0 fills that place; the last
  // 0 is the event's timestamp. Success means that the menu answered the call.
  auto reply = call(bus, bus_name, menu_path, kMenuInterface, "Event",
                    g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0U));
  if (!reply) return std::unexpected(reply.error());
  return {};
}

namespace {

GVariant* id_array(const std::vector<int>& ids) {
  // The ids are copied as one block, which relies on int and gint32 having the same size. The
  // result is floating and is taken over by the g_variant_new call it is passed to.
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
}

// The id errors a group call answers with, "ai": none when the menu knew every id.
Result<void> no_id_errors(GVariant* errors) {
  if (g_variant_n_children(errors) == 0) return {};
  // Only the first unknown id is named in the error, even if the menu reports several.
  gint32 first = 0;
  g_variant_get_child(errors, 0, "i", &first);
  return fail("the menu does not know item " + std::to_string(first));
}

}  // namespace

Result<void> sni_menu_about_to_show_group(GDBusConnection* bus, const std::string& bus_name,
                                          const std::string& menu_path, const std::vector<int>& ids) {
  auto reply =
      call(bus, bus_name, menu_path, kMenuInterface, "AboutToShowGroup", g_variant_new("(@ai)", id_array(ids)));
  if (!reply) return std::unexpected(reply.error());
  // The reply lists first the ids whose entries need an update, then the unknown ids; EventGroup's
  // reply has only the latter, hence index 0 in sni_menu_group_click.
  GVariantPtr errors(g_variant_get_child_value(reply->get(), 1));
  return no_id_errors(errors.get());
}

Result<std::map<int, std::string>> sni_menu_group_labels(GDBusConnection* bus, const std::string& bus_name,
                                                         const std::string& menu_path, const std::vector<int>& ids) {
  // The "^as" format reads this array up to its null pointer, so the terminator must stay.
  const char* names[] = {"label", nullptr};
  auto reply = call(bus, bus_name, menu_path, kMenuInterface, "GetGroupProperties",
                    g_variant_new("(@ai^as)", id_array(ids), names));
  if (!reply) return std::unexpected(reply.error());
  std::map<int, std::string> labels;
  GVariantPtr entries(g_variant_get_child_value(reply->get(), 0));
  for (std::size_t i = 0; i < g_variant_n_children(entries.get()); ++i) {
    gint32 id = 0;
    GVariant* raw = nullptr;
    g_variant_get_child(entries.get(), i, "(i@a{sv})", &id, &raw);
    GVariantPtr properties(raw);
    const char* label = nullptr;
    // An entry without a label, such as a separator, is left out of the map instead of getting an
    // empty string, so callers must expect missing ids.
    if (g_variant_lookup(properties.get(), "label", "&s", &label)) labels[id] = undouble_underscores(label);
  }
  return labels;
}

Result<void> sni_menu_group_click(GDBusConnection* bus, const std::string& bus_name, const std::string& menu_path,
                                  int id) {
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", id, "clicked", g_variant_new_int32(0), 0U);
  // g_variant_new takes the builder's content and clears it, so events needs no release and cannot
  // be used again.
  auto reply = call(bus, bus_name, menu_path, kMenuInterface, "EventGroup", g_variant_new("(a(isvu))", &events));
  if (!reply) return std::unexpected(reply.error());
  GVariantPtr errors(g_variant_get_child_value(reply->get(), 0));
  return no_id_errors(errors.get());
}

Result<void> sni_item_call(GDBusConnection* bus, const SniService& item, const char* method, int x, int y) {
  auto reply = call(bus, item.bus_name, item.object_path, "org.kde.StatusNotifierItem", method,
                    g_variant_new("(ii)", x, y));
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// Searches depth first in menu order, testing an entry before its children, so the first of
// several equal labels wins. `label` is the text as shown: "a_b" finds an entry sent as "a__b".
// The result points into `entries` and is valid only as long as that vector stays unchanged.
const SniMenuEntry* sni_find_entry(const std::vector<SniMenuEntry>& entries, const std::string& label) {
  for (const SniMenuEntry& entry : entries) {
    if (undouble_underscores(entry.label) == label) return &entry;
    if (const SniMenuEntry* found = sni_find_entry(entry.children, label)) return found;
  }
  return nullptr;
}

}  // namespace trelmark::test
