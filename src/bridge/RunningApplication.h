// The running application as the bridge and the command sets reach it: the shell implements it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/Result.h"
#include "platform/EventLoop.h"

namespace trelmark::config {
// Forward declarations are enough because the interface uses these types only through references
// and pointers; a caller that looks inside one includes its header.
struct AppContext;
struct WindowRecord;
}
namespace trelmark::platform {
class Platform;
class Window;
class StatusItem;
}  // namespace trelmark::platform
namespace trelmark::bridge {
class CommandSet;
class ResourceTable;
}  // namespace trelmark::bridge

namespace trelmark {

class ApplicationHandle;
namespace loop {
struct MenuEvent;
}

using MenuEventHandler = std::function<void(const ApplicationHandle&, const loop::MenuEvent&)>;
// Command sets in the order they are registered and initialised.
using CommandSets = std::vector<std::shared_ptr<bridge::CommandSet>>;

// What ApplicationHandle forwards to; see there for each operation's thread.
class RunningApplication {
 public:
  virtual ~RunningApplication() = default;

  virtual const config::AppContext& context() const = 0;
  virtual platform::Platform& platform() = 0;
  // May be null, so callers test the result each time; evaluate_in, for one, does nothing when no
  // window has the label.
  virtual platform::Window* window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual bool close_window(std::string_view label, bool to_page) = 0;
  virtual Result<void> create_window(const config::WindowRecord& record) = 0;
  virtual bool post(platform::Task task) = 0;
  virtual bool on_main_thread() const = 0;
  virtual void exit(int code) = 0;
  virtual void request_restart() = 0;
  // An implementation must not return from this: callers are compiled on the promise that control
  // never comes back.
  [[noreturn]] virtual void restart_now() = 0;
  virtual bridge::ResourceTable& resources() = 0;
  // A pointer, unlike resources(), because there may be no such table; callers such as
  // ResourcesSet skip a null one.
  virtual bridge::ResourceTable* window_resources(std::string_view label) = 0;
  virtual bridge::ResourceTable* webview_resources(std::string_view label) = 0;
  virtual std::string next_status_item_id() = 0;
  // Takes over ownership of the icon.
  virtual std::uint32_t add_status_item(std::unique_ptr<platform::StatusItem> item) = 0;
  virtual std::optional<std::uint32_t> status_item_rid(std::string_view id) = 0;
  virtual bool remove_status_item(std::string_view id) = 0;
  virtual void add_menu_event_handler(MenuEventHandler handler) = 0;
  // page_scripts adds the sets' scripts in this order, so it also decides which set's script runs
  // first in a page.
  virtual const CommandSets& command_sets() const = 0;
  virtual const std::string& invoke_key() const = 0;
  // The value is stored without its static type, so `type` is the only record of what it is. A
  // reader must ask with the same type and cast back to exactly that; the shared pointer still
  // destroys the object correctly.
  virtual void put_state(std::type_index type, std::shared_ptr<void> value) = 0;
  virtual std::shared_ptr<void> get_state(std::type_index type) = 0;
  // A caller keeps the number with its work and compares it later: a different value means the
  // page the work was meant for has gone.
  virtual std::uint64_t page_generation(std::string_view webview) = 0;
};

}  // namespace trelmark
