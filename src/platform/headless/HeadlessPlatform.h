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

#include "base/MainThread.h"
#include "platform/Platform.h"

namespace trelmark::platform::headless {

class HeadlessWindow;
class HeadlessNetworkMonitor;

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
  std::vector<Monitor> monitors() override {
    MAIN_THREAD_ONLY();
    return monitor_list;
  }
  std::optional<std::array<double, 2>> cursor_position() override {
    MAIN_THREAD_ONLY();
    return cursor;
  }
  // The XDG locations of `folders`.
  std::optional<std::string> directory(BaseDirectory code) override { return xdg_directory(code, folders); }
  // Records "notification TITLE|BODY|SOUND" (SOUND "-" when none).
  void post_notification(const DesktopNotification& notification) override;
  // Records "open PATH" or "open PATH with APPLICATION"; answers `opener` + PATH (+ "-a" APPLICATION).
  std::vector<std::string> open_command(const std::string& path,
                                        const std::optional<std::string>& application) override;
  // The headless front-end stands in for macOS here: the launch-agent property list.
  LoginItemKind login_item_kind() const override { return LoginItemKind::LaunchAgent; }
  // Stands in for macOS here too: the network is told as path statuses (report_path).
  std::unique_ptr<NetworkMonitor> monitor_network(NetworkHandler on_change) override;

  // EventLoop
  int run(EventSink& sink) override;
  bool post(Task task) override;
  // Records "timer <ms>"; the task waits for fire_timers(), however long the delay.
  bool post_after(std::chrono::milliseconds delay, Task task) override;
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
  // Queues every timer task posted so far, as if their delays had passed.
  void fire_timers();
  // Reports a network path status to the monitor, as the system's path monitor would (main thread).
  void report_path(PathStatus status);
  // The last status item's options, or none.
  std::optional<StatusItemOptions> status_item() const;
  // The menu last given to a place: "application", "window <label>", "status-item <id>", "popup <label>".
  std::optional<Menu> menu_at(const std::string& place) const;
  void show_menu(const std::string& place, const std::optional<Menu>& menu);
  // What the screen reports: one 1920×1080 monitor at scale 1 unless a test says otherwise.
  std::vector<Monitor> monitor_list{{"headless", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1}};
  std::optional<std::array<double, 2>> cursor = std::array<double, 2>{12.5, 40.25};
  FolderBases folders{"/home/user", "in.trelmark.app", "/opt/trelmark", "/tmp", "/home/user/.config",
                      "/home/user/.local/share", "/home/user/.cache", "/run/user/1000",
                      {{"DOCUMENTS", "/home/user/Documents"}, {"DESKTOP", "/home/user/Desktop"}}};
  // Seconds the loop waits with nothing to do before giving up (a test that never quits fails instead of hanging).
  int idle_timeout_seconds = 10;
  static constexpr int kIdleTimeoutStatus = -999;

 private:
  friend class HeadlessWindow;
  friend class HeadlessStatusItem;
  friend class HeadlessWebView;
  friend class HeadlessNetworkMonitor;
  int run_tasks(EventSink& sink);
  void forget_window(const std::string& label);
  void forget_status_item(const std::string& id);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  std::deque<Task> timers_;
  HeadlessNetworkMonitor* network_ = nullptr;  // the monitor made last, while it lives
  std::deque<std::function<void(EventSink&)>> steps_;
  std::shared_ptr<Journal> journal_;
  std::optional<int> quit_code_;
  bool ended_ = false;
  std::thread::id loop_thread_;
  EventSink* sink_ = nullptr;  // while the loop runs
  std::map<std::string, HeadlessWindow*> windows_;
  std::optional<StatusItemOptions> last_status_item_;
  std::map<std::string, std::optional<Menu>> menus_;
  // The thread that makes the front-end is a main thread, as on the desktop; so is the one that runs the loop.
  const MainThreadMark mark_;
};

class HeadlessWebView final : public WebView {
 public:
  HeadlessWebView(WebViewOptions options, std::shared_ptr<Journal> journal)
      : options_(std::move(options)), journal_(std::move(journal)), address_(options_.url) {}
  const std::string& label() const override { return options_.label; }
  std::string url() const override {
    MAIN_THREAD_ONLY();
    return address_;
  }
  Result<void> evaluate_script(const std::string& script) override;
  Rect bounds() const override {
    MAIN_THREAD_ONLY();
    return bounds_;
  }
  Result<void> set_zoom(double factor) override;
  Result<void> print() override;
  Result<void> clear_browsing_data() override;
  // Records "webview LABEL reload".
  Result<void> reload() override;

  // ---- for tests ----
  const WebViewOptions& options() const { return options_; }
  // As when the process running the page ends: reports the page gone.
  void end_page_process();
  // Records "webview <label> load <url>".
  void load(const std::string& url) override;
  // Records "webview <label> error-page <url>" and keeps the page.
  void show_error_page(const std::string& html, const std::string& failed_url) override;
  // Reports a load of the main frame as the engine would.
  void report_load(const LoadEvent& event);
  // The page last given to show_error_page().
  std::string error_page;
  Rect bounds_;
  std::vector<std::string> evaluated() const;
  // Hands a request to the scheme handler registered for `scheme`; `on_response` receives the reply if one is sent.
  void request(const std::string& scheme, SchemeRequest request, std::function<void(SchemeResponse)> on_response);
  // Posts as the document at `document_url` would (by default the document of the web view's URL). With
  // `on_reply` the message comes with a reply, whose text (or none, when it is answered with nothing) goes to
  // `on_reply`; without, it comes without one, as from an engine that has no replies.
  void post_message(const std::string& message, std::optional<std::string> document_url = std::nullopt,
                    std::function<void(std::optional<std::string>)> on_reply = nullptr);

 private:
  WebViewOptions options_;
  std::shared_ptr<Journal> journal_;
  std::string address_;
  mutable std::mutex mutex_;
  std::vector<std::string> evaluated_;
};

class HeadlessNetworkMonitor final : public NetworkMonitor {
 public:
  HeadlessNetworkMonitor(HeadlessPlatform& platform, NetworkHandler on_change);
  ~HeadlessNetworkMonitor() override;
  bool available() const override { return path_usable(status_); }

 private:
  friend class HeadlessPlatform;
  // Null once the platform is gone: like the system's monitor, this one may outlive the platform that made it.
  HeadlessPlatform* platform_;
  NetworkHandler on_change_;
  PathStatus status_ = PathStatus::Satisfied;
};

// Keeps every setting it is given in its state, so that the queries answer what was set.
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
  bool is_visible() const override { return state().visible; }
  bool is_minimized() const override { return state().minimized; }
  bool is_focused() const override { return state().focused; }
  WindowState state() const override {
    MAIN_THREAD_ONLY();
    return state_;
  }
  Result<void> perform(WindowAction action) override;
  Result<void> set_flag(WindowFlag flag, bool on) override;
  Result<void> set_text(WindowText what, const std::optional<std::string>& value) override;
  Result<void> set_geometry(WindowGeometry what, const std::optional<std::array<int, 2>>& value) override;
  Result<void> set_icon(const std::optional<Image>& icon) override;
  Result<void> set_background_color(const std::optional<std::array<std::uint8_t, 4>>& rgba) override;
  Result<void> request_user_attention(std::optional<bool> critical) override;
  Result<void> set_badge_count(std::optional<std::int64_t> count) override;
  Result<void> destroy() override;

  // ---- for tests ----
  const WindowOptions& options() const { return options_; }
  HeadlessWebView& headless_webview() { return webview_; }
  WindowState& mutable_state() { return state_; }
  void minimize() { state_.minimized = true, state_.focused = false; }
  // Operations that fail, by name ("show", "hide", "unminimize", "set_focus", "destroy", ...).
  std::vector<std::string> failing;

 private:
  Result<void> step(const std::string& name);
  HeadlessPlatform& platform_;
  WindowOptions options_;
  HeadlessWebView webview_;
  WindowState state_;
};

// The headless front-end, for programs that choose it at start.
std::unique_ptr<Platform> make_platform();

}  // namespace trelmark::platform::headless
