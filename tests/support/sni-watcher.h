// A StatusNotifierWatcher for tests, and the calls a status-bar host makes on the items it shows.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/gtk/GObjectPtr.h"

namespace trelmark::test {

using platform::gtk::GObjectPtr;
using platform::gtk::GVariantPtr;

// Where an item lives, as hosts address it.
struct SniService {
  std::string bus_name;
  std::string object_path;
  std::string text() const { return bus_name + object_path; }
};

// Owns org.kde.StatusNotifierWatcher at /StatusNotifierWatcher on `bus` and keeps the list of registered items the
// way desktop watchers do: an item given by bus name lives at /StatusNotifierItem on that name, one given by object
// path lives on the caller's connection; a name without an owner is refused, and an item is dropped when its name
// leaves the bus. It also reports a host as present, so items believe they are shown.
class SniWatcher {
 public:
  using Listener = std::function<void(const SniService& item, bool registered)>;

  // `on_ready` runs once the watcher's name is owned, before any registration can be handled.
  explicit SniWatcher(GDBusConnection* bus, Listener listener = {}, std::function<void()> on_ready = {});
  ~SniWatcher();
  SniWatcher(const SniWatcher&) = delete;
  SniWatcher& operator=(const SniWatcher&) = delete;

  // True once the watcher's name is owned; false for good if another watcher holds it.
  bool ready() const { return state_ == State::Owned; }
  bool failed() const { return state_ == State::Lost; }
  const std::vector<SniService>& items() const { return items_; }

 private:
  enum class State { Waiting, Owned, Lost };
  void method_call(const char* sender, const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
  void add(SniService item);
  void remove(const std::string& bus_name);
  void emit(const char* signal, const std::string& item);

  GObjectPtr<GDBusConnection> bus_;
  Listener listener_;
  std::function<void()> on_ready_;
  State state_ = State::Waiting;
  guint registration_id_ = 0;
  guint owner_id_ = 0;
  std::vector<SniService> items_;
  std::map<std::string, guint> name_watches_;  // bus name -> watch id
};

// One entry of an item's dbusmenu layout, with the properties tests look at.
struct SniMenuEntry {
  int id = 0;
  std::string label;     // as sent, with doubled underscores
  std::string type;      // "separator" or empty
  bool enabled = true;
  bool submenu = false;  // children-display "submenu"
  int toggle_state = -1;  // check items: 0 or 1
  std::string icon_name;
  bool icon_data = false;                        // an icon given as PNG bytes
  std::vector<std::vector<std::string>> shortcut;  // {{"Control", "s"}}
  std::vector<SniMenuEntry> children;
};

// Host-side calls from `bus`. Each waits for its reply by running the thread's default main context, so an item
// served by the same process keeps answering meanwhile.
Result<GVariantPtr> sni_get_property(GDBusConnection* bus, const SniService& item, const char* name);
Result<std::vector<SniMenuEntry>> sni_menu_layout(GDBusConnection* bus, const std::string& bus_name,
                                                  const std::string& menu_path);
Result<void> sni_menu_click(GDBusConnection* bus, const std::string& bus_name, const std::string& menu_path, int id);
// The batched calls that desktop panels make (xfce4-panel's, through libdbusmenu): AboutToShowGroup for `ids`, the
// labels of `ids` from GetGroupProperties, and a "clicked" EventGroup on `id`. Each fails with the call's error, or
// when the menu reports an id it does not know.
Result<void> sni_menu_about_to_show_group(GDBusConnection* bus, const std::string& bus_name,
                                          const std::string& menu_path, const std::vector<int>& ids);
Result<std::map<int, std::string>> sni_menu_group_labels(GDBusConnection* bus, const std::string& bus_name,
                                                         const std::string& menu_path, const std::vector<int>& ids);
Result<void> sni_menu_group_click(GDBusConnection* bus, const std::string& bus_name, const std::string& menu_path,
                                  int id);
// A click on the icon itself, as hosts report it: "Activate", "SecondaryActivate" or "ContextMenu" at (x, y).
Result<void> sni_item_call(GDBusConnection* bus, const SniService& item, const char* method, int x, int y);

// The first entry, depth first, whose label (underscores undoubled) is `label`; nullptr if none.
const SniMenuEntry* sni_find_entry(const std::vector<SniMenuEntry>& entries, const std::string& label);

// Turns a GetLayout reply body's layout tuple "(ia{sv}av)" into entries.
SniMenuEntry sni_parse_layout(GVariant* layout);

}  // namespace trelmark::test
