// The headless front-end: the platform layer in memory. It records what the shell asked of it, and lets a test
// deliver what a user or the system would (close requests, re-activation, menu activations, icon events).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace trelmark::platform::headless {

class HeadlessWindow;

// What the shell asked of the front-end, in order, as short lines ("window main show", "status-item 42-1 create").
// Shared, so that a test can read it after the application (and its front-end) is gone.
class Journal {
 public:
  void record(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class HeadlessPlatform final : public Platform, public EventLoop {
 public:
  explicit HeadlessPlatform(std::shared_ptr<Journal> journal = std::make_shared<Journal>());
  ~HeadlessPlatform() override;

  // Platform
  Result<StartOutcome> start(const PlatformOptions& options) override;
  EventLoop& loop() override { return *this; }
  Result<void> set_application_menu(const Menu& menu) override;
  Result<std::unique_ptr<Window>> create_window(const WindowOptions& window, WebViewOptions webview) override;
  Result<std::unique_ptr<StatusItem>> create_status_item(const StatusItemOptions& options) override;
  Result<void> set_window_menu(Window& window, const std::optional<Menu>& menu) override;
  Result<void> popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) override;
  Result<void> run_admin_command(const std::string& shell_command) override;
  void release_instance() override;
  // Records "notification TITLE|BODY|SOUND" (SOUND "-" when none).
  void post_notification(const DesktopNotification& notification) override;
  // Records "open PATH" or "open PATH with APPLICATION"; answers `opener` + PATH (+ "-a" APPLICATION).
  std::vector<std::string> open_command(const std::string& path,
                                        const std::optional<std::string>& application) override;
  // The headless front-end stands in for macOS here: the launch-agent property list.
  LoginItemKind login_item_kind() const override { return LoginItemKind::LaunchAgent; }

  // EventLoop
  int run(EventSink& sink) override;
  bool post(std::function<void()> task) override;
  void quit(int code) override;
  bool on_main_thread() const override;

  // ---- for tests ----
  // Steps run on the loop's thread, one each time the loop has nothing else to do, after `ready`.
  void then(std::function<void(EventSink&)> step);
  void record(std::string line) { journal_->record(std::move(line)); }
  // Failures to report: from start, from creating windows or status items, from installing the menu.
  std::optional<Error> fail_start, fail_window, fail_status_item, fail_menu;
  StartOutcome start_outcome = StartOutcome::Primary;
  // The program that open_command() names.
  std::vector<std::string> opener{"true"};
  HeadlessWindow* window(const std::string& label) const;
  // The last status item's options, or none.
  std::optional<StatusItemOptions> status_item() const;
  // The menu last given to a place: "application", "window <label>", "status-item <id>", "popup <label>".
  std::optional<Menu> menu_at(const std::string& place) const;
  void show_menu(const std::string& place, const std::optional<Menu>& menu);
  // Seconds the loop waits with nothing to do before giving up (a test that never quits fails instead of hanging).
  int idle_timeout_seconds = 10;
  static constexpr int kIdleTimeoutStatus = -999;

 private:
  friend class HeadlessWindow;
  friend class HeadlessStatusItem;
  int run_tasks(EventSink& sink);
  void forget_window(const std::string& label);
  void forget_status_item(const std::string& id);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void(EventSink&)>> steps_;
  std::shared_ptr<Journal> journal_;
  std::optional<int> quit_code_;
  bool ended_ = false;
  std::thread::id loop_thread_;
  std::map<std::string, HeadlessWindow*> windows_;
  std::optional<StatusItemOptions> last_status_item_;
  std::map<std::string, std::optional<Menu>> menus_;
};

class HeadlessWebView final : public WebView {
 public:
  explicit HeadlessWebView(WebViewOptions options) : options_(std::move(options)) {}
  const std::string& label() const override { return options_.label; }
  std::string url() const override { return options_.url; }
  Result<void> evaluate_script(const std::string& script) override;

  // ---- for tests ----
  const WebViewOptions& options() const { return options_; }
  std::vector<std::string> evaluated() const;
  // Hands a request to the scheme handler registered for `scheme`; `on_response` receives the reply if one is sent.
  void request(const std::string& scheme, SchemeRequest request, std::function<void(SchemeResponse)> on_response);
  // Posts as the document at `document_url` would; by default the document of the web view's URL.
  void post_message(const std::string& message, std::optional<std::string> document_url = std::nullopt);

 private:
  WebViewOptions options_;
  mutable std::mutex mutex_;
  std::vector<std::string> evaluated_;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform& platform, WindowOptions options, WebViewOptions webview);
  ~HeadlessWindow() override;
  const std::string& label() const override { return options_.label; }
  WebView& webview() override { return webview_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  bool is_visible() const override { return visible_; }
  bool is_minimized() const override { return minimized_; }
  bool is_focused() const override { return focused_; }

  // ---- for tests ----
  const WindowOptions& options() const { return options_; }
  HeadlessWebView& headless_webview() { return webview_; }
  void minimize() { minimized_ = true, focused_ = false; }
  // Operations that fail, by name ("show", "hide", "unminimize", "set_focus").
  std::vector<std::string> failing;

 private:
  Result<void> step(const char* name);
  HeadlessPlatform& platform_;
  WindowOptions options_;
  HeadlessWebView webview_;
  bool visible_;
  bool minimized_ = false;
  bool focused_;
};

// The headless front-end, for programs that choose it at start.
std::unique_ptr<Platform> make_platform();

}  // namespace trelmark::platform::headless
