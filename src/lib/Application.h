// The running application: its context, front-end, windows, command sets, resource tables and run loop.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "bridge/ApplicationHandle.h"
#include "bridge/LoopEvent.h"
#include "bridge/ResourceTable.h"
#include "config/AppContext.h"
#include "lib/ApplicationBuilder.h"
#include "lib/RetrySchedule.h"
#include "platform/Platform.h"

namespace trelmark {

// Prepares the web view of a window entry (scripts, scheme handlers, message handler).
using WebViewPreparer = std::function<platform::WebViewOptions(const ApplicationHandle&, const config::WindowRecord&)>;

class Application final : public RunningApplication,
                          public std::enable_shared_from_this<Application>,
                          private platform::EventSink {
 public:
  Application(config::AppContext context, std::unique_ptr<platform::Platform> platform, std::string invoke_key);
  ~Application() override;

  // The build: menu, loop routing, built-in sets (each initialised as registered), then the application's
  // sets initialised in their order with their configuration entries. Errors are the build's failure text.
  static Result<std::shared_ptr<Application>> build(ApplicationBuilder builder, config::AppContext context,
                                                    std::unique_ptr<platform::Platform> platform,
                                                    CommandSets builtin_sets, WebViewPreparer prepare_webview);

  // Hands the main thread to the event loop with the run-event handler; returns the exit code once the loop ends.
  int run(RunEventHandler handler);

  ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }

  // RunningApplication
  const config::AppContext& context() const override { return context_; }
  platform::Platform& platform() override { return *platform_; }
  platform::Window* window(std::string_view label) override;
  bool post(platform::Task task) override;
  bool on_main_thread() const override;
  void exit(int code) override;
  void request_restart() override;
  [[noreturn]] void restart_now() override;
  bridge::ResourceTable& resources() override { return resources_; }
  bridge::ResourceTable* window_resources(std::string_view label) override;
  bridge::ResourceTable* webview_resources(std::string_view label) override;
  std::string next_status_item_id() override;
  std::uint32_t add_status_item(std::unique_ptr<platform::StatusItem> item) override;
  std::optional<std::uint32_t> status_item_rid(std::string_view id) override;
  bool remove_status_item(std::string_view id) override;
  void add_menu_event_handler(MenuEventHandler handler) override;
  const CommandSets& command_sets() const override { return sets_; }
  const std::string& invoke_key() const override { return invoke_key_; }
  void put_state(std::type_index type, std::shared_ptr<void> value) override;
  std::shared_ptr<void> get_state(std::type_index type) override;
  std::uint64_t page_generation(std::string_view webview) override;
  std::vector<std::string> window_labels() const override;
  bool close_window(std::string_view label, bool to_page) override;
  Result<void> create_window(const config::WindowRecord& record) override;

  // The setup step failed or a window could not be built: the message and status 101.
  static constexpr int kFatalStatus = 101;

 private:
  struct WindowEntry {
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<bridge::ResourceTable> window_resources;
    std::unique_ptr<bridge::ResourceTable> webview_resources;
  };

  // platform::EventSink
  void ready() override;
  void reopen(bool has_visible_windows) override;
  void quit_requested() override;
  void menu_activated(const std::string& id) override;
  void status_item_event(const platform::StatusItemEvent& event) override;
  bool close_requested(const std::string& label) override;
  void window_event(const std::string& label, const platform::WindowEvent& event) override;

  // Offers the event to every command set's hook, then to the run-event handler.
  void deliver(const LoopEvent& event);
  // The command sets' hooks first (the page may hold the close), then the shell's window handlers, then the
  // run-event handler; true when nobody vetoed the close.
  bool handle_close_request(const std::string& label, bool to_page);
  void handle_exit_request(std::optional<int> code);
  Result<void> create_windows();
  // The web view's page went with its process: forget what it held, then load it again.
  void page_gone(const std::string& label);
  // Releases every native object handed to the page and the status-bar icons.
  void exit_cleanup();
  [[noreturn]] void restart_process();

  config::AppContext context_;
  std::unique_ptr<platform::Platform> platform_;
  std::string invoke_key_;
  CommandSets sets_;
  std::vector<WindowEventHandler> window_handlers_;
  std::optional<SetupStep> setup_;
  WebViewPreparer prepare_webview_;
  RunEventHandler run_handler_;

  std::map<std::string, WindowEntry, std::less<>> windows_;  // main thread only
  bridge::ResourceTable resources_;

  std::mutex status_items_mutex_;
  std::vector<std::pair<std::string, std::uint32_t>> status_items_;
  std::atomic<unsigned> status_item_counter_{0};

  std::mutex menu_handlers_mutex_;
  std::vector<MenuEventHandler> menu_handlers_;

  std::map<std::string, PageLossSchedule, std::less<>> page_losses_;  // main thread only

  std::mutex generations_mutex_;
  std::map<std::string, std::uint64_t, std::less<>> page_generations_;  // web views whose page was ever lost

  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;

  std::atomic<bool> restart_on_exit_{false};
  bool exiting_ = false;
};

}  // namespace trelmark
