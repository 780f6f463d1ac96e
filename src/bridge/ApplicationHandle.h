// The handle through which every part of the program reaches the running application.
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
#include "bridge/RunningApplication.h"

namespace trelmark {

class WeakApplicationHandle;

// Cheap to copy; every copy reaches the same application. Window, menu and status-item operations are for the
// main thread; post() and run_on_main() reach it from elsewhere.
class ApplicationHandle {
 public:
  explicit ApplicationHandle(std::shared_ptr<RunningApplication> app) : app_(std::move(app)) {}

  const config::AppContext& context() const;
  platform::Platform& platform() const;

  // Windows by label (main thread).
  platform::Window* window(std::string_view label) const;
  // The labels of every window, in label order (main thread).
  std::vector<std::string> window_labels() const;
  // Runs the close handling of a window as a close button would, and removes the window when nobody vetoes it;
  // false when there is no such window (main thread). `to_page` false skips the page's turn: the page has been
  // told already and let the close go.
  bool close_window(std::string_view label, bool to_page = true) const;
  // Builds a window with its web view from a window entry, prepared like the main window (main thread).
  Result<void> create_window(const config::WindowRecord& record) const;

  // Queues `task` on the main thread; false once the loop has ended.
  bool post(platform::Task task) const;
  bool on_main_thread() const;
  // Runs `task` at once when called on the main thread, else queues it there without waiting; false once the loop
  // has ended.
  bool run_or_post(platform::Task task) const;
  // Runs `task` on the main thread and waits for it (runs it at once when already there).
  // False when the loop has ended and the task could not run.
  bool run_on_main(const std::function<void()>& task) const;
  // Runs `task` on the shared task pool.
  void spawn(std::move_only_function<void()> task) const;

  // Asks the run loop to end with `code`; returns at once.
  void exit(int code) const;
  // Asks the run loop to end and the application to start again; returns at once.
  void request_restart() const;
  // Restarts from wherever it is called; never returns.
  [[noreturn]] void restart_now() const;

  // The application's, a window's and a web view's tables of objects handed to the page.
  bridge::ResourceTable& resources() const;
  bridge::ResourceTable* window_resources(std::string_view label) const;
  bridge::ResourceTable* webview_resources(std::string_view label) const;

  // Status-bar icons: an automatic identifier ("<pid>-<n>"), and the list of (identifier, rid) pairs.
  std::string next_status_item_id() const;
  // Records the icon in the application's resource table and icon list; returns its rid.
  std::uint32_t add_status_item(std::unique_ptr<platform::StatusItem> item) const;
  std::optional<std::uint32_t> status_item_rid(std::string_view id) const;
  // Takes the icon out of the list and closes it in the application's table; false when no icon has that id.
  bool remove_status_item(std::string_view id) const;

  // Handlers for activations of every menu of the application.
  void on_menu_event(MenuEventHandler handler) const;

  const CommandSets& command_sets() const;
  const std::string& invoke_key() const;
  // How many pages of the web view have been lost with their process so far (any thread). Work for a page keeps
  // the number it started under; an answer under an older number has no page left to go to.
  std::uint64_t page_generation(std::string_view webview) const;

  // State that command sets keep for the life of the application, one value per type.
  template <typename T>
  void manage(std::shared_ptr<T> value) const {
    put_state(typeid(T), std::move(value));
  }
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(get_state(typeid(T)));
  }

  // A handle that does not keep the application alive: for what the application itself owns.
  WeakApplicationHandle weak() const;

 private:
  void put_state(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> get_state(std::type_index type) const;

  std::shared_ptr<RunningApplication> app_;
};

class WeakApplicationHandle {
 public:
  // The application while it still runs.
  std::optional<ApplicationHandle> lock() const {
    if (auto app = app_.lock()) return ApplicationHandle(std::move(app));
    return std::nullopt;
  }

 private:
  friend class ApplicationHandle;
  explicit WeakApplicationHandle(std::weak_ptr<RunningApplication> app) : app_(std::move(app)) {}
  std::weak_ptr<RunningApplication> app_;
};

inline WeakApplicationHandle ApplicationHandle::weak() const { return WeakApplicationHandle(app_); }

}  // namespace trelmark
