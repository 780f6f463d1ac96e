// The headless front-end: the platform layer in memory, recording what the shell asked of it.
#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <chrono>

namespace trelmark::platform::headless {
namespace {

std::string yes_no(bool value) { return value ? "yes" : "no"; }

}  // namespace

class HeadlessStatusItem final : public StatusItem {
 public:
  HeadlessStatusItem(HeadlessPlatform& platform, StatusItemOptions options)
      : platform_(platform), options_(std::move(options)) {
    platform_.show_menu("status-item " + options_.id, options_.menu);
  }
  ~HeadlessStatusItem() override { platform_.forget_status_item(options_.id); }
  const std::string& id() const override { return options_.id; }
  Result<void> set_tooltip(const std::string& tooltip) override {
    platform_.record("status-item " + options_.id + " tooltip " + tooltip);
    return {};
  }
  Result<void> set_menu(const std::optional<Menu>& menu) override {
    platform_.record("status-item " + options_.id + " menu " + (menu ? menu->id : "none"));
    platform_.show_menu("status-item " + options_.id, menu);
    return {};
  }
  Result<void> set_visible(bool visible) override {
    platform_.record("status-item " + options_.id + (visible ? " show" : " hide"));
    return {};
  }
  Result<void> set_icon(const Image& icon) override {
    platform_.record("status-item " + options_.id + " icon " + std::to_string(icon.width) + "x" +
                     std::to_string(icon.height));
    return {};
  }
  Result<void> set_title(const std::string& title) override {
    platform_.record("status-item " + options_.id + " title " + title);
    return {};
  }
  Result<void> set_icon_as_template(bool as_template) override {
    platform_.record("status-item " + options_.id + " template " + yes_no(as_template));
    return {};
  }
  Result<void> set_menu_on_left_click(bool on_left) override {
    platform_.record("status-item " + options_.id + " menu-on-left-click " + yes_no(on_left));
    return {};
  }
  Result<void> set_temp_dir_path(const std::string& path) override {
    platform_.record("status-item " + options_.id + " temp-dir " + path);
    return {};
  }

 private:
  HeadlessPlatform& platform_;
  StatusItemOptions options_;
};

HeadlessPlatform::HeadlessPlatform(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
HeadlessPlatform::~HeadlessPlatform() = default;

Result<StartOutcome> HeadlessPlatform::start(const PlatformOptions& options) {
  record("start " + options.identifier);
  if (fail_start) return std::unexpected(*fail_start);
  return start_outcome;
}

Result<void> HeadlessPlatform::set_application_menu(const Menu& menu) {
  record("application-menu " + menu.id);
  if (fail_menu) return std::unexpected(*fail_menu);
  show_menu("application", menu);
  return {};
}

Result<void> HeadlessPlatform::set_window_menu(Window& window, const std::optional<Menu>& menu) {
  record("window-menu " + window.label() + " " + (menu ? menu->id : "none"));
  show_menu("window " + window.label(), menu);
  return {};
}

Result<void> HeadlessPlatform::popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) {
  std::string where = "pointer";
  if (at) {
    where = std::to_string(static_cast<long>(at->x)) + "," + std::to_string(static_cast<long>(at->y)) +
            (at->physical ? " physical" : " logical");
  }
  record("popup " + window.label() + " " + menu.id + " at " + where);
  show_menu("popup " + window.label(), menu);
  return {};
}

std::optional<Menu> HeadlessPlatform::menu_at(const std::string& place) const {
  std::lock_guard lock(mutex_);
  auto it = menus_.find(place);
  return it == menus_.end() ? std::nullopt : it->second;
}

void HeadlessPlatform::show_menu(const std::string& place, const std::optional<Menu>& menu) {
  std::lock_guard lock(mutex_);
  menus_[place] = menu;
}

Result<std::unique_ptr<Window>> HeadlessPlatform::create_window(const WindowOptions& window, WebViewOptions webview) {
  record("window " + window.label + " create");
  if (fail_window) return std::unexpected(*fail_window);
  return std::make_unique<HeadlessWindow>(*this, window, std::move(webview));
}

Result<std::unique_ptr<StatusItem>> HeadlessPlatform::create_status_item(const StatusItemOptions& options) {
  record("status-item " + options.id + " create");
  if (fail_status_item) return std::unexpected(*fail_status_item);
  {
    std::lock_guard lock(mutex_);
    last_status_item_ = options;
  }
  return std::make_unique<HeadlessStatusItem>(*this, options);
}

Result<void> HeadlessPlatform::run_admin_command(const std::string& shell_command) {
  record("admin " + shell_command);
  return {};
}

void HeadlessPlatform::release_instance() { record("release-instance"); }

void HeadlessPlatform::post_notification(const DesktopNotification& notification) {
  record("notification " + notification.title + "|" + notification.body + "|" + notification.sound.value_or("-"));
}

std::vector<std::string> HeadlessPlatform::open_command(const std::string& path,
                                                        const std::optional<std::string>& application) {
  record("open " + path + (application ? " with " + *application : ""));
  std::vector<std::string> command = opener;
  command.push_back(path);
  if (application) {
    command.push_back("-a");
    command.push_back(*application);
  }
  return command;
}

int HeadlessPlatform::run(EventSink& sink) {
  int code = run_tasks(sink);
  // Tasks never run hold on to what they captured (often the application itself): drop them with the loop.
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void(EventSink&)>> steps;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    steps.swap(steps_);
  }
  return code;
}

int HeadlessPlatform::run_tasks(EventSink& sink) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  sink.ready();
  for (;;) {
    std::function<void()> task;
    std::function<void(EventSink&)> step;
    {
      std::unique_lock lock(mutex_);
      auto has_work = [&] { return quit_code_ || !tasks_.empty() || !steps_.empty(); };
      if (!wake_.wait_for(lock, std::chrono::seconds(idle_timeout_seconds), has_work)) {
        ended_ = true;
        return kIdleTimeoutStatus;
      }
      if (quit_code_) {
        ended_ = true;
        return *quit_code_;
      }
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else {
        step = std::move(steps_.front());
        steps_.pop_front();
      }
    }
    if (task) task();
    if (step) step(sink);
  }
}

bool HeadlessPlatform::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || quit_code_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
  return true;
}

void HeadlessPlatform::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    quit_code_ = code;
  }
  record("quit " + std::to_string(code));
  wake_.notify_all();
}

bool HeadlessPlatform::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

void HeadlessPlatform::then(std::function<void(EventSink&)> step) {
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  wake_.notify_all();
}

HeadlessWindow* HeadlessPlatform::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::optional<StatusItemOptions> HeadlessPlatform::status_item() const {
  std::lock_guard lock(mutex_);
  return last_status_item_;
}

void HeadlessPlatform::forget_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void HeadlessPlatform::forget_status_item(const std::string& id) { record("status-item " + id + " remove"); }

// ---- windows and web views --------------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessPlatform& platform, WindowOptions options, WebViewOptions webview)
    : platform_(platform),
      options_(std::move(options)),
      webview_(std::move(webview)),
      visible_(options_.visible),
      focused_(options_.visible && options_.focus) {
  std::lock_guard lock(platform_.mutex_);
  platform_.windows_[options_.label] = this;
}

HeadlessWindow::~HeadlessWindow() { platform_.forget_window(options_.label); }

Result<void> HeadlessWindow::step(const char* name) {
  platform_.record("window " + options_.label + " " + name);
  if (std::find(failing.begin(), failing.end(), name) != failing.end()) {
    return fail(std::string(name) + " failed");
  }
  return {};
}

Result<void> HeadlessWindow::show() {
  auto result = step("show");
  if (result) visible_ = true;
  return result;
}

Result<void> HeadlessWindow::hide() {
  auto result = step("hide");
  if (result) visible_ = false, focused_ = false;
  return result;
}

Result<void> HeadlessWindow::unminimize() {
  auto result = step("unminimize");
  if (result) minimized_ = false;
  return result;
}

Result<void> HeadlessWindow::set_focus() {
  auto result = step("set_focus");
  if (result && visible_ && !minimized_) focused_ = true;
  return result;
}

Result<void> HeadlessWebView::evaluate_script(const std::string& script) {
  std::lock_guard lock(mutex_);
  evaluated_.push_back(script);
  return {};
}

std::vector<std::string> HeadlessWebView::evaluated() const {
  std::lock_guard lock(mutex_);
  return evaluated_;
}

namespace {

class CallbackReply final : public SchemeReply {
 public:
  explicit CallbackReply(std::function<void(SchemeResponse)> on_response) : on_response_(std::move(on_response)) {}
  void send(SchemeResponse response) override {
    if (auto callback = std::exchange(on_response_, nullptr)) callback(std::move(response));
  }

 private:
  std::function<void(SchemeResponse)> on_response_;
};

}  // namespace

void HeadlessWebView::request(const std::string& scheme, SchemeRequest request,
                              std::function<void(SchemeResponse)> on_response) {
  auto handler = options_.schemes.find(scheme);
  if (handler == options_.schemes.end()) return;
  handler->second(*this, std::move(request), std::make_unique<CallbackReply>(std::move(on_response)));
}

void HeadlessWebView::post_message(const std::string& message, std::optional<std::string> document_url) {
  if (options_.on_message) options_.on_message(*this, document_url.value_or(options_.url), message);
}

std::unique_ptr<Platform> make_platform() { return std::make_unique<HeadlessPlatform>(); }

}  // namespace trelmark::platform::headless
