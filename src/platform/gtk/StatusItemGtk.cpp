// Serves the status-bar icon as a StatusNotifierItem and keeps it registered with the bus's StatusNotifierWatcher.
#include "platform/gtk/StatusItemGtk.h"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "base/MainThread.h"

namespace trelmark::platform::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description, so method_call and property are reached
// only with names, argument types and access listed here. A new member needs an entry here as well
// as code to answer it.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewMenu"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed on first use and kept for the life of the process, since later items register with the
// same description. The XML holds a single interface, hence index 0.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// Builds the pixmap list hosts expect, with at most one picture in it. Empty pixel data gives an
// empty list of the right type, which is how "no picture" is expressed. The bytes are copied, so
// the caller's vector may change afterwards. The result is floating and is taken over by whatever
// consumes it.
GVariant* pixmaps(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& argb) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  if (!argb.empty()) {
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(width), static_cast<gint32>(height),
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

// Which button a host's call stands for: Activate is the primary click, SecondaryActivate the middle one.
const char* clicked_button(std::string_view method) {
  if (method == "Activate") return "Left";
  if (method == "SecondaryActivate") return "Middle";
  if (method == "ContextMenu") return "Right";
  // Scroll ends up here, so method_call reports no event for it.
  return nullptr;
}

}  // namespace

Result<std::vector<std::uint8_t>> rgba_to_sni_argb(const Image& image) {
  // Widened before multiplying, so that two 32-bit sides do not wrap around in 32-bit arithmetic.
  // A 2 by 2 icon gives 4 pixels and must bring exactly 16 bytes.
  const std::size_t pixels = std::size_t{image.width} * image.height;
  if (image.rgba.size() != pixels * 4) return fail("the icon's pixel data does not match its size");
  // The sides travel over the bus as signed 32-bit integers, so larger values would arrive
  // negative.
  if (pixels != 0 && (image.width > G_MAXINT32 || image.height > G_MAXINT32)) return fail("the icon is too large");
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i < argb.size(); i += 4) {
    // Alpha moves from the last place to the first and the colours shift up by one: the bytes 10
    // 20 30 FF become FF 10 20 30. Writing single bytes keeps the result independent of the
    // machine's byte order.
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  return argb;
}

Result<std::unique_ptr<StatusItemGtk>> make_status_item_gtk(const StatusItemOptions& options, std::string title,
                                                            EventSink& sink) {
  // Converted before anything is created, so a bad icon fails without leaving a trace on the bus.
  auto argb = rgba_to_sni_argb(options.icon);
  if (!argb) return std::unexpected(argb.error());
  std::unique_ptr<StatusItemGtk> item(new StatusItemGtk(options, std::move(title), std::move(*argb), sink));
  GError* raw_error = nullptr;
  // Blocks until the connection is there or has failed. GLib hands out one shared session
  // connection per process, which is why two items can compete for the same object path in
  // export_on.
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  // Without a session bus no host could show the item; it stays usable, only unseen.
  if (bus) item->export_on(std::move(bus), options.menu);
  return item;
}

// Only stores state; nothing is on the bus until export_on runs. Two titles are kept apart:
// `title` is the application's name, while options.title becomes label_, the text beside the icon.
StatusItemGtk::StatusItemGtk(const StatusItemOptions& options, std::string title, std::vector<std::uint8_t> argb,
                             EventSink& sink)
    : id_(options.id),
      title_(std::move(title)),
      tooltip_(options.tooltip),
      icon_width_(options.icon.width),
      icon_height_(options.icon.height),
      icon_argb_(std::move(argb)),
      item_is_menu_(options.menu_on_left_click),
      label_(options.title),
      sink_(sink) {}

StatusItemGtk::~StatusItemGtk() {
  // Stopped first, so that no watcher appearing during teardown gets a registration for an item
  // that is going away.
  if (watcher_watch_id_ != 0) g_bus_unwatch_name(watcher_watch_id_);
  // Releasing the name is how a host learns that the item has gone. One that follows the item by object path only
  // can tell from its status, so that is dropped first.
  if (owner_id_ != 0) {
    g_bus_unown_name(owner_id_);
  } else if (registration_id_ != 0) {
    set_visible(false);
  }
  // Comes last because the status signal above is sent only while the object is registered. The
  // registration holds a plain pointer to this item, so it must not outlast it.
  if (registration_id_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_id_);
}

// Tries the standard path first and falls back to a numbered one. On any failure it returns with
// registration_id_ at 0 and bus_ empty; the item then still accepts changes, but emit drops its
// signals and there is no menu.
void StatusItemGtk::export_on(GObjectPtr<GDBusConnection> bus, const std::optional<Menu>& menu) {
  static unsigned sequence = 0;
  // Counts every export in the process, so neither bus names nor fallback paths repeat within it.
  const std::string number = std::to_string(++sequence);
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};

  GError* raw_error = nullptr;
  object_path_ = kItemPath;
  registration_id_ = g_dbus_connection_register_object(bus.get(), kItemPath, item_interface(), &vtable, this,
                                                       nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (registration_id_ != 0) {
    // For process 4321 and the first item this gives "org.kde.StatusNotifierItem-4321-1".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + number;
    service_ = bus_name_;
  } else {
    // EXISTS means another item already holds the path on this connection, which a numbered path
    // solves. Other errors would hit the second attempt too, so they end the export.
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_EXISTS)) return;
    // The second item gets "/StatusNotifierItem/2". bus_name_ stays empty, which later tells
    // announce that there is no name to own.
    object_path_ += "/" + number;
    registration_id_ = g_dbus_connection_register_object(bus.get(), object_path_.c_str(), item_interface(), &vtable,
                                                         this, nullptr, nullptr);
    if (registration_id_ == 0) return;
    service_ = object_path_;
  }
  bus_ = std::move(bus);
  menu_path_ = object_path_ + "/Menu";
  menu_ = std::make_unique<DbusMenuExport>(menu_path_, menu, title_, sink_);
  // A host asks for the menu as soon as the item registers, so the item waits until its menu is on the bus.
  menu_->when_exported(bus_.get(), [this] { announce(); });
}

void StatusItemGtk::announce() {
  // Without a name of its own the item has nothing to wait for and can look for a watcher straight
  // away.
  if (bus_name_.empty()) {
    watch_for_watcher();
  } else {
    // With DO_NOT_QUEUE a name held by someone else is not waited for: on_name_acquired is then
    // not called, and the item is not registered with a watcher.
    owner_id_ = g_bus_own_name_on_connection(bus_.get(), bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             on_name_acquired, nullptr, this, nullptr);
  }
}

// A watcher only accepts items whose name it can see, so registration waits for the name; and it forgets items when
// it restarts, so every appearance of a watcher is answered with a registration.
void StatusItemGtk::watch_for_watcher() {
  // Keeps a single watch even if the name is acquired more than once; the destructor can cancel
  // only the one id stored here.
  if (watcher_watch_id_ != 0) return;
  watcher_watch_id_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                     on_watcher_appeared, nullptr, this, nullptr);
}

void StatusItemGtk::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  static_cast<StatusItemGtk*>(self)->watch_for_watcher();
}

// Also runs soon after the watch starts if a watcher is already present, so first registration and
// re-registration share this path.
void StatusItemGtk::on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer self) {
  const auto* item = static_cast<StatusItemGtk*>(self);
  // Sent without waiting for an answer. No callback refers to the item, so it may be destroyed
  // while the call is still under way.
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->service_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

// Takes over `parameters` when they are floating, as g_variant_new returns them. Before export, or
// after a failed one, there is no object to send from, so the signal is dropped.
void StatusItemGtk::emit(const char* signal, GVariant* parameters) {
  if (registration_id_ == 0) {
    // Sinking and then releasing the reference frees a floating variant that nobody else will
    // consume.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  g_dbus_connection_emit_signal(bus_.get(), nullptr, object_path_.c_str(), kItemInterface, signal, parameters,
                                nullptr);
}

Result<void> StatusItemGtk::set_tooltip(const std::string& tooltip) {
  MAIN_THREAD_ONLY();
  // The signal carries no text; a host answers it by reading ToolTip again, so the new value has
  // to be stored before the signal goes out.
  tooltip_ = tooltip;
  emit("NewToolTip");
  return {};
}

Result<void> StatusItemGtk::set_menu(const std::optional<Menu>& menu) {
  MAIN_THREAD_ONLY();
  // menu_ exists only after a successful export; without one there is no menu on the bus to
  // update.
  if (menu_) menu_->set_menu(menu);
  emit("NewMenu");
  return {};
}

Result<void> StatusItemGtk::set_visible(bool visible) {
  MAIN_THREAD_ONLY();
  // Hiding does not unregister the item: it stays on the bus and reports "Passive", leaving it to
  // the host to stop showing it.
  visible_ = visible;
  emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
  return {};
}

Result<void> StatusItemGtk::set_icon(const Image& icon) {
  MAIN_THREAD_ONLY();
  // Converted before any member changes, so a rejected icon leaves the old one intact. Width,
  // height and pixels must change together, since property sends them as one pixmap.
  auto argb = rgba_to_sni_argb(icon);
  if (!argb) return std::unexpected(argb.error());
  icon_width_ = icon.width;
  icon_height_ = icon.height;
  icon_argb_ = std::move(*argb);
  emit("NewIcon");
  return {};
}

// Text beside the icon is an extension that indicator hosts show; others ignore it.
Result<void> StatusItemGtk::set_title(const std::string& title) {
  MAIN_THREAD_ONLY();
  // Changes the label only; the Title property keeps the application's name given at creation.
  label_ = title;
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label_.c_str(), ""));
  return {};
}

// Icons are sent as pixels in their own colours: there is no template tinting to switch here.
Result<void> StatusItemGtk::set_icon_as_template(bool) {
  MAIN_THREAD_ONLY();
  return {};
}

// Hosts read ItemIsMenu when the item is clicked; the next click follows the new value.
Result<void> StatusItemGtk::set_menu_on_left_click(bool on_left) {
  MAIN_THREAD_ONLY();
  item_is_menu_ = on_left;
  return {};
}

// Icons travel as pixel data over the bus, so no icon files are written anywhere.
Result<void> StatusItemGtk::set_temp_dir_path(const std::string&) {
  MAIN_THREAD_ONLY();
  return {};
}

// Answers from the current members, so setters need no extra step to publish a value. Each result
// must have the type declared in kIntrospection, and GDBus takes over the floating reference.
GVariant* StatusItemGtk::property(const char* name) const {
  const std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(id_.c_str());
  if (property == "Title") return g_variant_new_string(title_.c_str());
  if (property == "Status") return g_variant_new_string(visible_ ? "Active" : "Passive");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconPixmap") return pixmaps(icon_width_, icon_height_, icon_argb_);
  // These are declared as pixmap lists, so they need an empty list; the empty string at the end
  // would be the wrong type.
  if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return pixmaps(0, 0, {});
  if (property == "ToolTip") {
    // The four parts are icon name, icon pixels, title and text. The tooltip goes in as the title,
    // and the rest stays empty.
    return g_variant_new("(s@a(iiay)ss)", "", pixmaps(0, 0, {}), tooltip_.c_str(), "");
  }
  if (property == "ItemIsMenu") return g_variant_new_boolean(item_is_menu_);
  if (property == "Menu") return g_variant_new_object_path(menu_path_.c_str());
  if (property == "XAyatanaLabel") return g_variant_new_string(label_.c_str());
  // The icon is given by its pixels only: no theme icon names, no movie.
  return g_variant_new_string("");
}

void StatusItemGtk::method_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Scroll has no pointer event of ours to report; it is answered all the same.
  if (const char* button = clicked_button(method)) {
    gint32 x = 0;
    gint32 y = 0;
    // The three methods that map to a button all declare two integers, which makes this format
    // valid for each of them.
    g_variant_get(parameters, "(ii)", &x, &y);
    StatusItemEvent event;
    event.id = id_;
    event.type = "Click";
    event.button = button;
    // A host reports a finished click in one call, so one event with the button already released
    // stands for it.
    event.button_state = "Up";
    event.x = x;
    event.y = y;
    sink_.status_item_event(event);
  }
  // Every call has to be answered exactly once, or the host waits until its timeout. This also
  // gives up our reference to the invocation. No member is used after the sink has run.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void StatusItemGtk::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<StatusItemGtk*>(self)->method_call(method, parameters, invocation);
}

GVariant* StatusItemGtk::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                         GError**, gpointer self) {
  return static_cast<const StatusItemGtk*>(self)->property(name);
}

}  // namespace trelmark::platform::gtk
