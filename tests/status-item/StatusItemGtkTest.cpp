// The status-bar icon seen from a host on a private session bus: registration, properties, menu, events, teardown.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/MainThread.h"
#include "platform/gtk/StatusItemGtk.h"
#include "support/sni-watcher.h"

namespace trelmark::platform::gtk {
namespace {

using test::SniMenuEntry;
using test::SniService;
using test::SniWatcher;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The items are driven without an event loop: the test's own thread is their main thread.
const MainThreadMark kMainThread;

// Stands in for the shell and keeps what the items report, in order of arrival. The items hold on
// to it, so it has to outlive them.
struct RecordingSink : EventSink {
  std::vector<std::string> activated;
  std::vector<StatusItemEvent> events;
  // Kept apart from activated, because a standard Quit item arrives through quit_requested, while
  // an ordinary entry whose id is "quit" arrives through menu_activated.
  int quits = 0;
  void ready() override {}
  void reopen(bool) override {}
  void quit_requested() override { ++quits; }
  void menu_activated(const std::string& id) override { activated.push_back(id); }
  void status_item_event(const StatusItemEvent& event) override { events.push_back(event); }
  bool close_requested(const std::string&) override { return true; }
  void window_event(const std::string&, const WindowEvent&) override {}
};

// Runs the main context until `done` holds; false after five seconds without it.
bool pump_until(const std::function<bool()>& done) {
  // Monotonic time, so a change of the wall clock can neither shorten nor stretch the limit.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // The iteration must not block: with no event coming, a blocking one would never get back to
    // the deadline. The short sleep keeps an idle loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs the main context for a while, for things that must not happen.
void pump_for(int milliseconds) {
  const gint64 end = g_get_monotonic_time() + gint64{milliseconds} * 1000;
  // Built on pump_until and so bound by its limit: a wait of more than five seconds would end
  // early, and the ignored result would not show it.
  pump_until([&] { return g_get_monotonic_time() >= end; });
}

// GVariant text with types shown where the value alone would not tell them (object paths, empty arrays).
std::string print(GVariant* value) {
  // With types printed, an empty pixmap list reads "@a(iiay) []" and a path reads "objectpath
  // '/...'"; the expected strings in the tests depend on this form. The text is copied into the
  // result before it is freed.
  GFreePtr<char> text(g_variant_print(value, TRUE));
  return text.get();
}

// GLib hands out one shared session connection per process, so this is the very connection the
// items use. The fixture's host_ is a separate one.
GObjectPtr<GDBusConnection> session_bus() {
  return GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
  // The bus daemon answers this, not an item, so blocking here without running the main context
  // cannot deadlock.
  GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  // The format "b" writes a gboolean, which is an int; a C++ bool would be too small for it.
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// Four bytes per pixel with full alpha, so a side of 128 gives 65536 bytes.
Image filled_square(std::uint32_t side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image image{side, side, {}};
  for (std::uint32_t i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

MenuItem entry(std::string id, std::string text, bool enabled = true) {
  MenuItem item;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = enabled;
  return item;
}

// Such an entry has no id. With the text left empty, the label is up to the item: Quit then reads
// "Quit Trelmark".
MenuItem standard(StandardItem which, std::string text = {}) {
  MenuItem item;
  item.standard = which;
  item.text = std::move(text);
  return item;
}

// The shell's icon: #6366F1 square, tooltip and the two-entry menu.
StatusItemOptions shell_options() {
  StatusItemOptions options;
  // The process id keeps the id unique among running test programs; several tests compare the Id
  // property and the event id with this form.
  options.id = std::to_string(getpid()) + "-1";
  options.icon = filled_square(128, 0x63, 0x66, 0xF1);
  options.tooltip = "Trelmark";
  options.menu = Menu{"tray-menu", {entry("open", "Open Trelmark"), entry("quit", "Quit Trelmark")}};
  return options;
}

// Records the item signals a host would receive.
class ItemSignals {
 public:
  struct Signal {
    std::string path;
    std::string name;
    std::string arguments;
  };

  explicit ItemSignals(GDBusConnection* bus) : bus_(bus) {
    // Neither sender nor path is given, so signals of every item on the bus arrive here. They are
    // delivered from the main context, so nothing is recorded until a test pumps it.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus, nullptr, kItemInterface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char* path, const char*, const char* name, GVariant* arguments,
           gpointer self) {
          static_cast<ItemSignals*>(self)->received.push_back({path, name, print(arguments)});
        },
        this, nullptr);
    // The bus handles our messages in order: once this answers, the match rule is in place.
    name_has_owner(bus, "org.freedesktop.DBus");
  }
  // The callback holds a bare pointer to this object, so the subscription must end with it. That
  // is also why copying is ruled out.
  ~ItemSignals() { g_dbus_connection_signal_unsubscribe(bus_, subscription_); }
  ItemSignals(const ItemSignals&) = delete;
  ItemSignals& operator=(const ItemSignals&) = delete;

  // Arguments are compared in printed form; "()" stands for a signal without any, such as NewIcon.
  // Old signals are never cleared, so a test that waits twice for the same name has to tell the
  // two apart by argument.
  bool has(const std::string& name, const std::string& arguments = "()") const {
    for (const Signal& signal : received) {
      if (signal.name == name && signal.arguments == arguments) return true;
    }
    return false;
  }

  // In order of arrival, which lets a test ask who signalled first.
  std::vector<Signal> received;

 private:
  // Borrowed: the connection has to outlive this object, whose destructor still uses it.
  GDBusConnection* bus_;
  guint subscription_ = 0;
};

class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GError* raw_error = nullptr;
    // A connection of its own makes the host a separate peer with its own unique name, as a real
    // panel would be. On the shared connection, host and item would be the same peer.
    host_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    ASSERT_TRUE(host_) << (error ? error->message : "");
  }

  // Closing makes the bus drop the names and match rules this connection still holds, so nothing
  // carries over to the next test.
  void TearDown() override { g_dbus_connection_close_sync(host_.get(), nullptr, nullptr); }

  std::unique_ptr<SniWatcher> start_watcher() {
    auto watcher = std::make_unique<SniWatcher>(host_.get());
    EXPECT_TRUE(pump_until([&] { return watcher->ready(); }));
    return watcher;
  }

  // Yields null after a recorded failure, so a test that goes on regardless has to check the
  // pointer first.
  std::unique_ptr<StatusItemGtk> make_item(const StatusItemOptions& options = shell_options()) {
    auto item = make_status_item_gtk(options, "Trelmark", sink_);
    EXPECT_TRUE(item) << item.error().text;
    return item ? std::move(*item) : nullptr;
  }

  // Waits for the watcher to list one more item and returns it.
  SniService registered(const SniWatcher& watcher, std::size_t count = 1) {
    // The count is the total to wait for, not an increase: 2 returns the second item in the
    // watcher's list, even if the first has gone from the bus. On a timeout the result is an empty
    // service and the test goes on with a recorded failure.
    EXPECT_TRUE(pump_until([&] { return watcher.items().size() >= count; }));
    return watcher.items().size() >= count ? watcher.items()[count - 1] : SniService{};
  }

  std::string property(const SniService& item, const char* name) {
    auto value = test::sni_get_property(host_.get(), item, name);
    // A failed read comes back as text, so the comparison in the test fails and shows the reason.
    return value ? print(value->get()) : "error: " + value.error().text;
  }

  std::string menu_path(const SniService& item) {
    auto value = test::sni_get_property(host_.get(), item, "Menu");
    // Taken unprinted, because the printed form would carry the type word and quotes and could not
    // be used as a path.
    return value ? g_variant_get_string(value->get(), nullptr) : "";
  }

  std::vector<SniMenuEntry> layout(const SniService& item) {
    auto entries = test::sni_menu_layout(host_.get(), item.bus_name, menu_path(item));
    EXPECT_TRUE(entries) << entries.error().text;
    return entries.value_or(std::vector<SniMenuEntry>{});
  }

  // Sends a method call to the item without waiting for the answer: the item answers from this very main context.
  void call_item(const SniService& item, const char* method, GVariant* parameters) {
    // No callback is given, so a reply or an error is dropped; tests judge the call by what
    // reaches the sink. The call takes over the floating parameters, so the caller must not free
    // them.
    g_dbus_connection_call(host_.get(), item.bus_name.c_str(), item.object_path.c_str(), kItemInterface, method,
                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // Clicks the entry with `label` and waits for the sink to hear of it.
  void click(const SniService& item, const std::string& label) {
    // The layout is read afresh for each click, since set_menu may have changed the entries and
    // their ids.
    const auto entries = layout(item);
    const SniMenuEntry* found = test::sni_find_entry(entries, label);
    ASSERT_NE(found, nullptr) << label;
    // An entry ends up in one counter or the other, so the sum shows that a click has arrived, and
    // the test checks which it was. A failed assertion in here leaves only this helper, not the
    // test.
    const std::size_t before = sink_.activated.size() + sink_.quits;
    ASSERT_TRUE(test::sni_menu_click(host_.get(), item.bus_name, menu_path(item), found->id));
    EXPECT_TRUE(pump_until([&] { return sink_.activated.size() + sink_.quits > before; })) << label;
  }

  RecordingSink sink_;
  GObjectPtr<GDBusConnection> host_;
};

TEST_F(StatusItemTest, RegistersUnderItsOwnNameWithTheShellIconsProperties) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);

  const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
  // Only the process id part of the name is pinned; the number after it is left to the item.
  EXPECT_TRUE(service.bus_name.starts_with(prefix)) << service.bus_name;
  EXPECT_EQ(service.object_path, "/StatusNotifierItem");
  EXPECT_EQ(property(service, "Category"), "'ApplicationStatus'");
  EXPECT_EQ(property(service, "Id"), "'" + std::to_string(getpid()) + "-1'");
  EXPECT_EQ(property(service, "Title"), "'Trelmark'");
  EXPECT_EQ(property(service, "Status"), "'Active'");
  EXPECT_EQ(property(service, "ItemIsMenu"), "true");
  // The fields are icon name, icon pixmaps, title and text: the tooltip goes into the title and
  // the rest stays empty.
  EXPECT_EQ(property(service, "ToolTip"), "('', @a(iiay) [], 'Trelmark', '')");
  EXPECT_EQ(property(service, "Menu"), "objectpath '/StatusNotifierItem/Menu'");
}

TEST_F(StatusItemTest, IconPixmapIsOpaqueArgbInNetworkByteOrder) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);

  auto pixmaps = test::sni_get_property(host_.get(), service, "IconPixmap");
  ASSERT_TRUE(pixmaps) << pixmaps.error().text;
  ASSERT_EQ(g_variant_n_children(pixmaps->get()), 1U);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* raw_data = nullptr;
  // The "@" keeps the byte array as a variant of its own instead of unpacking it. That gives a new
  // reference, which data then owns.
  g_variant_get_child(pixmaps->get(), 0, "(ii@ay)", &width, &height, &raw_data);
  GVariantPtr data(raw_data);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 128);
  gsize size = 0;
  // The pointer leads into data's own memory, so data has to live until the loop is done.
  const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data.get(), &size, 1));
  ASSERT_EQ(size, 128U * 128U * 4U);
  // Mismatches are counted, as one expectation for each of the 16384 pixels would flood the
  // output.
  std::size_t wrong = 0;
  for (gsize i = 0; i < size; i += 4) {
    // The icon was given as 63 66 F1 FF, red first; here alpha comes first, followed by red, green
    // and blue.
    if (bytes[i] != 0xFF || bytes[i + 1] != 0x63 || bytes[i + 2] != 0x66 || bytes[i + 3] != 0xF1) ++wrong;
  }
  EXPECT_EQ(wrong, 0U);
}

TEST_F(StatusItemTest, SetIconReordersEveryPixelAndSignalsNewIcon) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);
  ItemSignals signals(host_.get());

  // Distinct channels and a translucent pixel: the order of channels and of pixels both show, and alpha is kept
  // as it is (not multiplied in).
  ASSERT_TRUE(item->set_icon(Image{2, 1, {1, 2, 3, 4, 250, 251, 252, 128}}));
  EXPECT_TRUE(pump_until([&] { return signals.has("NewIcon"); }));
  // The first pixel 1,2,3,4 becomes 4,1,2,3 and the second 250,251,252,128 becomes 80 fa fb fc.
  // With alpha multiplied in, the colours of both would be smaller.
  EXPECT_EQ(property(service, "IconPixmap"), "[(2, 1, [byte 0x04, 0x01, 0x02, 0x03, 0x80, 0xfa, 0xfb, 0xfc])]");

  // An image without pixels shows as no pixmap at all.
  ASSERT_TRUE(item->set_icon(Image{}));
  EXPECT_EQ(property(service, "IconPixmap"), "@a(iiay) []");
}

TEST_F(StatusItemTest, PixelDataThatDoesNotMatchTheSizeIsRefused) {
  StatusItemOptions options = shell_options();
  // Two by two pixels need 16 bytes and there are 4, so creation itself must fail.
  options.icon = Image{2, 2, {1, 2, 3, 4}};
  EXPECT_FALSE(make_status_item_gtk(options, "Trelmark", sink_));

  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);
  ItemSignals signals(host_.get());
  EXPECT_FALSE(item->set_icon(Image{1, 1, {1, 2, 3}}));
  // That a signal does not come can only be seen by giving it time to.
  pump_for(100);
  EXPECT_FALSE(signals.has("NewIcon"));
  // The refused image must leave the earlier icon in place.
  EXPECT_TRUE(property(service, "IconPixmap").starts_with("[(128, 128,"));
}

TEST_F(StatusItemTest, MenuLayoutHoldsTheTwoShellEntriesInOrder) {
  auto watcher = start_watcher();
  auto item = make_item();
  const auto entries = layout(registered(*watcher));

  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].label, "Open Trelmark");
  EXPECT_EQ(entries[1].label, "Quit Trelmark");
  for (const SniMenuEntry& e : entries) {
    EXPECT_TRUE(e.enabled) << e.label;
    EXPECT_EQ(e.type, "") << e.label;
    EXPECT_FALSE(e.submenu) << e.label;
    EXPECT_TRUE(e.children.empty()) << e.label;
  }
}

TEST_F(StatusItemTest, ClickingAnEntryReportsItsId) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);

  // Clicked against the menu's order, so an id taken from a position or a fixed sequence would
  // show.
  click(service, "Quit Trelmark");
  click(service, "Open Trelmark");
  EXPECT_EQ(sink_.activated, (std::vector<std::string>{"quit", "open"}));
  // The id "quit" has no special meaning to the item: the entry is an ordinary one and its id is
  // reported like any other.
  EXPECT_EQ(sink_.quits, 0);
}

// A host asks for the menu the moment an item registers; the menu must already be there, for every item made.
TEST_F(StatusItemTest, AHostThatAsksForTheMenuAtRegistrationGetsIt) {
  struct Asked {
    std::string item;
    std::string answer;  // "ok" or the error
  };
  std::vector<Asked> asked;
  auto listener = [&](const SniService& item, bool registered) {
    // The listener also hears of items going away, which happens at the end of each round.
    if (!registered) return;
    asked.push_back({item.text(), ""});
    // Sent before the watcher has even answered the registration.
    g_dbus_connection_call(
        host_.get(), item.bus_name.c_str(), (item.object_path + "/Menu").c_str(), "com.canonical.dbusmenu",
        "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* bus, GAsyncResult* result, gpointer answer) {
          GError* raw_error = nullptr;
          GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
          GErrorPtr error(raw_error);
          *static_cast<std::string*>(answer) = reply ? "ok" : error->message;
        },
        &asked.back().answer);
  };
  // Each pending call holds a pointer to the answer inside this vector, so it must never move its
  // elements. Room for ten matches the ten rounds below; more rounds need a larger reserve.
  asked.reserve(10);
  SniWatcher watcher(host_.get(), listener);
  ASSERT_TRUE(pump_until([&] { return watcher.ready(); }));
  for (int round = 0; round < 10; ++round) {
    auto item = make_item();
    // The size check makes sure that the last answer belongs to this round. Waiting for it also
    // keeps the item alive until the host has been served.
    ASSERT_TRUE(pump_until([&] { return asked.size() == std::size_t(round) + 1 && !asked.back().answer.empty(); }))
        << "round " << round;
    EXPECT_EQ(asked.back().answer, "ok") << asked.back().item;
  }
}

TEST_F(StatusItemTest, SeparatorsDisabledEntriesSubmenusAndStandardItems) {
  auto watcher = start_watcher();
  StatusItemOptions options = shell_options();
  options.menu = Menu{"m",
                      {entry("save", "Save_As"), standard(StandardItem::Separator), entry("off", "Disabled", false),
                       [&] {
                         MenuItem more = entry("more", "More");
                         more.children = {entry("deep", "Deep")};
                         // Set besides the children, so the entry is marked as a submenu in its
                         // own right.
                         more.submenu = true;
                         return more;
                       }(),
                       standard(StandardItem::Copy), standard(StandardItem::Quit)}};
  auto item = make_item(options);
  const SniService service = registered(*watcher);
  const auto entries = layout(service);

  ASSERT_EQ(entries.size(), 6U);
  // In a menu label a single underscore marks the access key, so a literal one has to be doubled.
  EXPECT_EQ(entries[0].label, "Save__As");
  EXPECT_EQ(entries[1].type, "separator");
  EXPECT_EQ(entries[2].label, "Disabled");
  EXPECT_FALSE(entries[2].enabled);
  EXPECT_EQ(entries[3].label, "More");
  EXPECT_TRUE(entries[3].submenu);
  ASSERT_EQ(entries[3].children.size(), 1U);
  EXPECT_EQ(entries[3].children[0].label, "Deep");
  EXPECT_EQ(entries[4].label, "Copy");  // runs the application's copy action
  EXPECT_EQ(entries[5].label, "Quit Trelmark");

  click(service, "Deep");
  // The entry is found by its plain text, although the layout labels it "Save__As".
  click(service, "Save_As");
  EXPECT_EQ(sink_.activated, (std::vector<std::string>{"deep", "save"}));
  click(service, "Quit Trelmark");
  // The standard item reaches the sink as a quit request, and no id is added to activated.
  EXPECT_EQ(sink_.quits, 1);
}

TEST_F(StatusItemTest, CheckItemsShortcutsAndIconsAreShownToTheHost) {
  auto watcher = start_watcher();
  StatusItemOptions options = shell_options();
  MenuItem wrap = entry("wrap", "Wrap");
  wrap.checked = true;
  MenuItem save = entry("save", "Save");
  save.accelerator = Accelerator{.primary = true, .shift = true, .key = "s"};
  MenuItem add = entry("add", "Add");
  add.icon_name = "Add";
  MenuItem dot = entry("dot", "Dot");
  dot.icon = Image{1, 1, {99, 102, 241, 255}};
  options.menu = Menu{"m", {wrap, save, add, dot}};
  auto item = make_item(options);
  const auto entries = layout(registered(*watcher));
  ASSERT_EQ(entries.size(), 4U);
  // 1 is a set check mark, while an entry whose checked was never set reports -1, as the second
  // one does below.
  EXPECT_EQ(entries[0].toggle_state, 1);
  // The primary modifier becomes Control here, followed by Shift and then the key.
  EXPECT_EQ(entries[1].shortcut, (std::vector<std::vector<std::string>>{{"Control", "Shift", "s"}}));
  EXPECT_EQ(entries[1].toggle_state, -1);
  // The icon's name is translated to the one the desktop's icon theme uses.
  EXPECT_EQ(entries[2].icon_name, "list-add");
  // An image of the entry's own travels as data instead of a name.
  EXPECT_TRUE(entries[3].icon_data);
}

TEST_F(StatusItemTest, SetMenuReplacesTheLayoutAndSignalsNewMenu) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);
  ItemSignals signals(host_.get());

  ASSERT_TRUE(item->set_menu(Menu{"other", {entry("a", "Alpha")}}));
  EXPECT_TRUE(pump_until([&] { return signals.has("NewMenu"); }));
  // Read again after the signal, as a host would do; the earlier entries and their ids no longer
  // count.
  auto entries = layout(service);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].label, "Alpha");
  click(service, "Alpha");
  EXPECT_EQ(sink_.activated, std::vector<std::string>{"a"});

  ASSERT_TRUE(item->set_menu(std::nullopt));
  // Taking the menu away must leave a layout that still answers, only without entries: the helper
  // itself records a failure if the request fails.
  EXPECT_TRUE(layout(service).empty());
}

TEST_F(StatusItemTest, SetTooltipSignalsNewToolTipAndChangesTheProperty) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);
  ItemSignals signals(host_.get());

  ASSERT_TRUE(item->set_tooltip("Two updates waiting"));
  EXPECT_TRUE(pump_until([&] { return signals.has("NewToolTip"); }));
  EXPECT_EQ(property(service, "ToolTip"), "('', @a(iiay) [], 'Two updates waiting', '')");
}

TEST_F(StatusItemTest, HidingMakesTheItemPassive) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);
  ItemSignals signals(host_.get());

  ASSERT_TRUE(item->set_visible(false));
  // The argument is needed: once Passive has been recorded, a wait for the bare signal name would
  // find it again when the item is shown.
  EXPECT_TRUE(pump_until([&] { return signals.has("NewStatus", "('Passive',)"); }));
  EXPECT_EQ(property(service, "Status"), "'Passive'");
  ASSERT_TRUE(item->set_visible(true));
  EXPECT_TRUE(pump_until([&] { return signals.has("NewStatus", "('Active',)"); }));
  EXPECT_EQ(property(service, "Status"), "'Active'");
}

TEST_F(StatusItemTest, HostCallsReportPointerEvents) {
  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);

  const struct {
    const char* method;
    const char* button;
  } cases[] = {{"Activate", "Left"}, {"SecondaryActivate", "Middle"}, {"ContextMenu", "Right"}};
  for (const auto& c : cases) {
    // Cleared each time, so that the first event belongs to this call and not to the one before.
    sink_.events.clear();
    // The two coordinates differ, so swapping them would show in the checks below.
    call_item(service, c.method, g_variant_new("(ii)", 40, 7));
    ASSERT_TRUE(pump_until([&] { return !sink_.events.empty(); })) << c.method;
    const StatusItemEvent& event = sink_.events[0];
    EXPECT_EQ(event.id, std::to_string(getpid()) + "-1") << c.method;
    EXPECT_EQ(event.type, "Click") << c.method;
    EXPECT_EQ(event.button, c.button) << c.method;
    EXPECT_EQ(event.button_state, "Up") << c.method;
    EXPECT_EQ(event.x, 40) << c.method;
    EXPECT_EQ(event.y, 7) << c.method;
  }

  sink_.events.clear();
  call_item(service, "Scroll", g_variant_new("(is)", 120, "vertical"));
  // Scrolling reports nothing to the sink, so the test waits a little and expects silence.
  pump_for(100);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(StatusItemTest, WithoutMenuOnLeftClickTheItemIsNotAMenu) {
  auto watcher = start_watcher();
  StatusItemOptions options = shell_options();
  // Tells the host to send Activate on a left click instead of opening the menu.
  options.menu_on_left_click = false;
  auto item = make_item(options);
  EXPECT_EQ(property(registered(*watcher), "ItemIsMenu"), "false");
}

TEST_F(StatusItemTest, WithoutAWatcherCreationSucceedsSilentlyAndRegistersWhenOneAppears) {
  testing::internal::CaptureStderr();
  auto item = make_item();
  pump_for(300);
  // Collected before the first assertion that can leave the test, so that capturing ends even if
  // there is no item.
  const std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(item);
  EXPECT_EQ(printed, "");

  // The item already exists and must notice the watcher's name appear on the bus by itself.
  auto watcher = start_watcher();
  const SniService service = registered(*watcher);
  EXPECT_EQ(property(service, "Title"), "'Trelmark'");
}

TEST_F(StatusItemTest, ARestartedWatcherIsToldAgain) {
  auto item = make_item();
  auto first = start_watcher();
  const SniService service = registered(*first);
  first.reset();
  // The bus must have let go of the first watcher's name, or the second one could not be told from
  // it.
  ASSERT_TRUE(pump_until([&] { return !name_has_owner(host_.get(), "org.kde.StatusNotifierWatcher"); }));

  auto second = start_watcher();
  // The same name and path as before: the item keeps its registration on the bus and only
  // announces it again.
  EXPECT_EQ(registered(*second).text(), service.text());
}

TEST_F(StatusItemTest, DestroyingTheItemReleasesItsNameAndUnexportsItAndItsMenu) {
  // Gone before the menu's own bus set-up has run: nothing of it may call back later.
  make_item().reset();
  // Gives set-up steps still in flight time to finish, so that one reaching into the destroyed
  // item would show here.
  pump_for(100);

  auto watcher = start_watcher();
  auto item = make_item();
  const SniService service = registered(*watcher);
  // Read while the item still lives, since its properties cannot be asked for afterwards.
  const std::string menu = menu_path(service);
  const auto shared = session_bus();
  // The shared connection outlives the item and keeps its unique name, so the paths can still be
  // addressed after the item's own name has gone.
  const std::string unique_name = g_dbus_connection_get_unique_name(shared.get());

  item.reset();
  // Checked without pumping: the name has to be free by the time the destructor returns.
  EXPECT_FALSE(name_has_owner(host_.get(), service.bus_name));
  // The watcher hears of it through a bus signal, so this one does need the main context to run.
  EXPECT_TRUE(pump_until([&] { return watcher->items().empty(); }));
  // Addressed through the connection itself, nothing answers any more at the item's paths.
  EXPECT_FALSE(test::sni_get_property(host_.get(), {unique_name, "/StatusNotifierItem"}, "Title"));
  EXPECT_FALSE(test::sni_menu_layout(host_.get(), unique_name, menu));
}

TEST_F(StatusItemTest, TwoItemsAtOnceEachKeepTheirOwnMenu) {
  auto watcher = start_watcher();
  auto first = make_item();
  const SniService first_service = registered(*watcher);
  StatusItemOptions options = shell_options();
  options.id = "page-tray";
  options.menu = Menu{"page", {entry("page-entry", "From the page")}};
  auto second = make_item(options);
  const SniService second_service = registered(*watcher, 2);

  const auto shared = session_bus();
  // While the first item exists, the second gets no well-known name: it is registered under the
  // shared connection's unique name, with a path of its own below the standard one.
  EXPECT_EQ(second_service.bus_name, g_dbus_connection_get_unique_name(shared.get()));
  EXPECT_TRUE(second_service.object_path.starts_with("/StatusNotifierItem/")) << second_service.object_path;
  EXPECT_EQ(property(second_service, "Id"), "'page-tray'");
  // The newer item is clicked first, so a menu that reported to the wrong item or replaced the
  // other would show in the ids.
  click(second_service, "From the page");
  click(first_service, "Open Trelmark");
  EXPECT_EQ(sink_.activated, (std::vector<std::string>{"page-entry", "open"}));

  // Followed by object path only, the second item says it is passive as it goes; the first stays.
  ItemSignals signals(host_.get());
  second.reset();
  EXPECT_TRUE(pump_until([&] { return signals.has("NewStatus", "('Passive',)"); }));
  EXPECT_EQ(signals.received.at(0).path, second_service.object_path);
  // Its path is unexported, while the connection it was addressed through stays open for the first
  // item.
  EXPECT_FALSE(test::sni_get_property(host_.get(), second_service, "Id"));
  EXPECT_EQ(property(first_service, "Status"), "'Active'");

  // With the first gone too, a new item takes the standard path and a name again. (The watcher still lists the
  // second: nothing on the bus tells it that an item followed by path has gone.)
  first.reset();
  ASSERT_TRUE(pump_until([&] { return watcher->items().size() == 1; }));
  auto third = make_item();
  // The stale second item takes the first place in the list, so the third item is found in the
  // second.
  const SniService third_service = registered(*watcher, 2);
  EXPECT_EQ(third_service.object_path, "/StatusNotifierItem");
  EXPECT_TRUE(third_service.bus_name.starts_with("org.kde.StatusNotifierItem-")) << third_service.bus_name;
}

TEST_F(StatusItemTest, TheWatcherProgramClicksAnEntryByLabel) {
  GError* raw_error = nullptr;
  // The watcher runs as a process of its own and is started before the item, which it has to click
  // as soon as the item registers. Its output is piped so that it can be read below.
  auto program = GObjectPtr<GSubprocess>::adopt(g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &raw_error,
                                                                 SNI_WATCHER_PROGRAM, "--click", "Quit Trelmark",
                                                                 nullptr));
  GErrorPtr error(raw_error);
  ASSERT_TRUE(program) << error->message;
  auto item = make_item();
  // Pumping here also answers the program's requests for the item's properties and menu, which are
  // served from this main context.
  EXPECT_TRUE(pump_until([&] { return !sink_.activated.empty(); }));
  EXPECT_EQ(sink_.activated, std::vector<std::string>{"quit"});

  // The program prints into the pipe, so its lines wait there until they are read.
  auto lines = GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(g_subprocess_get_stdout_pipe(program.get())));
  std::vector<std::string> printed;
  for (int i = 0; i < 3; ++i) {
    // The read blocks until a line comes. If the program ended early there is no line, and "(end)"
    // then makes the comparison below fail with something readable.
    GFreePtr<char> line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    printed.push_back(line ? line.get() : "(end)");
  }
  ASSERT_EQ(printed.at(0), "ready");
  EXPECT_TRUE(printed.at(1).starts_with("registered org.kde.StatusNotifierItem-")) << printed.at(1);
  // The text after "registered " names the item, and the click must report the very same one.
  EXPECT_EQ(printed.at(2), "clicked " + printed.at(1).substr(std::string("registered ").size()));

  g_subprocess_send_signal(program.get(), SIGTERM);
  ASSERT_TRUE(g_subprocess_wait(program.get(), nullptr, nullptr));
  // True only for a process that ended by itself: the program has to handle the signal and leave
  // with 0, not be killed by it.
  EXPECT_TRUE(g_subprocess_get_if_exited(program.get()));
  EXPECT_EQ(g_subprocess_get_exit_status(program.get()), 0);
}

// Run by NoSessionBus below in a child process whose bus address leads nowhere.
TEST(StatusItemWithoutBus, DISABLED_WorksUnseen) {
  // The DISABLED_ prefix keeps this out of ordinary runs, where a bus is there and it would prove
  // nothing.
  RecordingSink sink;
  auto item = make_status_item_gtk(shell_options(), "Trelmark", sink);
  ASSERT_TRUE(item);
  // The id comes from the options, so it does not depend on a registration; the changes below are
  // accepted as well, although no host can see them.
  EXPECT_EQ((*item)->id(), std::to_string(getpid()) + "-1");
  EXPECT_TRUE((*item)->set_tooltip("t"));
  EXPECT_TRUE((*item)->set_menu(std::nullopt));
  EXPECT_TRUE((*item)->set_visible(false));
  EXPECT_TRUE((*item)->set_icon(Image{}));
  // Lets failures of the bus set-up that arrive late come out, so that anything they print reaches
  // the parent's check.
  pump_for(100);
}

TEST(StatusItemWithoutBus, CreationSucceedsAndPrintsNothing) {
  // The test runs its own program again: GLib keeps its session connection for the whole process,
  // so another bus address needs a fresh one.
  GFreePtr<char> self(g_file_read_link("/proc/self/exe", nullptr));
  // The child needs both flags: the filter alone would select the disabled test without running
  // it.
  const char* argv[] = {self.get(), "--gtest_also_run_disabled_tests",
                        "--gtest_filter=StatusItemWithoutBus.DISABLED_WorksUnseen", nullptr};
  gchar** env = g_get_environ();
  // Works on a copy of the environment, so this process keeps its bus address. The call may move
  // the list, hence the assignment.
  env = g_environ_setenv(env, "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* raw_error = nullptr;
  // Blocks until the child has ended and collects both of its outputs, which the pointers below
  // then own.
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                &err, &status, &raw_error);
  g_strfreev(env);
  GFreePtr<char> own_out(out);
  GFreePtr<char> own_err(err);
  GErrorPtr error(raw_error);
  ASSERT_TRUE(ran) << error->message;
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out;
  // A filter that matches nothing also ends with success, so the count shows that the test really
  // ran.
  EXPECT_NE(std::string(out).find("[  PASSED  ] 1 test"), std::string::npos) << out;
  // Any warning from GLib or the item about the missing bus would appear here.
  EXPECT_STREQ(err, "");
}

}  // namespace
}  // namespace trelmark::platform::gtk
