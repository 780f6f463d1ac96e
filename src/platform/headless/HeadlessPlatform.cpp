// The headless front-end: the platform layer in memory, recording what the shell asked of it.
#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <chrono>

namespace trelmark::platform::headless {
namespace {

std::string yes_no(bool value) { return value ? "yes" : "no"; }

}  // namespace

// Apart from the menu, a setter here leaves nothing behind but a journal line, written through the
// platform. The item holds the platform by reference, and its destructor calls back into it, so
// the platform has to outlive every item.
class HeadlessStatusItem final : public StatusItem {
 public:
  // The menu is read from options_, not from the parameter, which has already been moved from by
  // the time the body runs.
  HeadlessStatusItem(HeadlessPlatform& platform, StatusItemOptions options)
      : platform_(platform), options_(std::move(options)) {
    platform_.show_menu("status-item " + options_.id, options_.menu);
  }
  ~HeadlessStatusItem() override { platform_.forget_status_item(options_.id); }
  const std::string& id() const override { return options_.id; }
  Result<void> set_tooltip(const std::string& tooltip) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + " tooltip " + tooltip);
    return {};
  }
  Result<void> set_menu(const std::optional<Menu>& menu) override {
    MAIN_THREAD_ONLY();
    // A missing menu is written as "none" and also stored as an empty value, so menu_at stops
    // returning the earlier one.
    platform_.record("status-item " + options_.id + " menu " + (menu ? menu->id : "none"));
    platform_.show_menu("status-item " + options_.id, menu);
    return {};
  }
  Result<void> set_visible(bool visible) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + (visible ? " show" : " hide"));
    return {};
  }
  Result<void> set_icon(const Image& icon) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + " icon " + std::to_string(icon.width) + "x" +
                     std::to_string(icon.height));
    return {};
  }
  Result<void> set_title(const std::string& title) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + " title " + title);
    return {};
  }
  Result<void> set_icon_as_template(bool as_template) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + " template " + yes_no(as_template));
    return {};
  }
  Result<void> set_menu_on_left_click(bool on_left) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + " menu-on-left-click " + yes_no(on_left));
    return {};
  }
  Result<void> set_temp_dir_path(const std::string& path) override {
    MAIN_THREAD_ONLY();
    platform_.record("status-item " + options_.id + " temp-dir " + path);
    return {};
  }

 private:
  HeadlessPlatform& platform_;
  StatusItemOptions options_;
};

HeadlessPlatform::HeadlessPlatform(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
// A monitor can outlive the platform. Clearing its back pointer keeps the monitor's destructor
// from reaching into a platform that is gone.
HeadlessPlatform::~HeadlessPlatform() {
  if (network_) network_->platform_ = nullptr;
}

Result<StartOutcome> HeadlessPlatform::start(const PlatformOptions& options) {
  // The call is journaled before fail_start is consulted, so a start set up to fail still shows in
  // the record. The other scripted failures below follow the same order.
  record("start " + options.identifier);
  if (fail_start) return std::unexpected(*fail_start);
  return start_outcome;
}

Result<void> HeadlessPlatform::set_application_menu(const Menu& menu) {
  MAIN_THREAD_ONLY();
  record("application-menu " + menu.id);
  // Failing here skips show_menu, so menu_at("application") goes on returning whatever menu was
  // set before.
  if (fail_menu) return std::unexpected(*fail_menu);
  show_menu("application", menu);
  return {};
}

Result<void> HeadlessPlatform::set_window_menu(Window& window, const std::optional<Menu>& menu) {
  MAIN_THREAD_ONLY();
  record("window-menu " + window.label() + " " + (menu ? menu->id : "none"));
  show_menu("window " + window.label(), menu);
  return {};
}

Result<void> HeadlessPlatform::popup_menu(Window& window, const Menu& menu, std::optional<MenuPosition> at) {
  MAIN_THREAD_ONLY();
  // Without a position the journal says "pointer". With x 12, y 40 and physical false it says
  // "12,40 logical"; the casts to long keep only the whole part.
  std::string where = "pointer";
  if (at) {
    where = std::to_string(static_cast<long>(at->x)) + "," + std::to_string(static_cast<long>(at->y)) +
            (at->physical ? " physical" : " logical");
  }
  record("popup " + window.label() + " " + menu.id + " at " + where);
  show_menu("popup " + window.label(), menu);
  return {};
}

// Gives a copy made under the lock. An empty result has two meanings: nothing was ever shown at
// this place, or the last call there passed no menu.
std::optional<Menu> HeadlessPlatform::menu_at(const std::string& place) const {
  std::lock_guard lock(mutex_);
  auto it = menus_.find(place);
  return it == menus_.end() ? std::nullopt : it->second;
}

// Takes mutex_ itself, so callers must not hold it. One entry is kept per place, and a later menu
// replaces the earlier one.
void HeadlessPlatform::show_menu(const std::string& place, const std::optional<Menu>& menu) {
  std::lock_guard lock(mutex_);
  menus_[place] = menu;
}

Result<std::unique_ptr<Window>> HeadlessPlatform::create_window(const WindowOptions& window, WebViewOptions webview) {
  MAIN_THREAD_ONLY();
  record("window " + window.label + " create");
  if (fail_window) return std::unexpected(*fail_window);
  // The window enters itself in windows_ from its constructor, which locks mutex_. A scripted
  // failure returns before that, so window() finds nothing under the label.
  return std::make_unique<HeadlessWindow>(*this, window, std::move(webview));
}

Result<std::unique_ptr<StatusItem>> HeadlessPlatform::create_status_item(const StatusItemOptions& options) {
  MAIN_THREAD_ONLY();
  record("status-item " + options.id + " create");
  if (fail_status_item) return std::unexpected(*fail_status_item);
  {
    // The lock ends with this block because the item's constructor calls show_menu, which takes
    // mutex_ again.
    std::lock_guard lock(mutex_);
    last_status_item_ = options;
  }
  return std::make_unique<HeadlessStatusItem>(*this, options);
}

Result<void> HeadlessPlatform::run_admin_command(const std::string& shell_command) {
  MAIN_THREAD_ONLY();
  record("admin " + shell_command);
  return {};
}

void HeadlessPlatform::release_instance() { record("release-instance"); }

void HeadlessPlatform::post_notification(const DesktopNotification& notification) {
  // The fields are joined with bars, and a missing sound becomes a dash: title "Build" and body
  // "Done" give "notification Build|Done|-".
  record("notification " + notification.title + "|" + notification.body + "|" + notification.sound.value_or("-"));
}

std::vector<std::string> HeadlessPlatform::open_command(const std::string& path,
                                                        const std::optional<std::string>& application) {
  record("open " + path + (application ? " with " + *application : ""));
  // Works on a copy so that opener stays as configured. With opener {"open"}, path "a.txt" and
  // application "Editor" the result is open, a.txt, -a, Editor; the command is returned, not run.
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
  std::deque<Task> tasks, timers;
  std::deque<std::function<void(EventSink&)>> steps;
  {
    // The queues are swapped into locals declared outside this block, so their contents are
    // destroyed after the lock is released. A captured object may call back into the platform as
    // it dies, as a window does through forget_window, and that needs mutex_.
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    timers.swap(timers_);
    steps.swap(steps_);
  }
  return code;
}

// Runs one item per pass until quit or an idle timeout. A quit code is looked at before the
// queues, so work still waiting when quit arrives is not run.
int HeadlessPlatform::run_tasks(EventSink& sink) {
  const MainThreadMark running;
  {
    std::lock_guard lock(mutex_);
    // The thread that enters here becomes the one on_main_thread compares against, and sink_ is
    // what a destroyed window reports to. Both are set before ready() so that its handler can
    // already depend on them.
    loop_thread_ = std::this_thread::get_id();
    sink_ = &sink;
  }
  // Called without the lock, so the handler is free to post tasks, open windows or quit.
  sink.ready();
  for (;;) {
    Task task;
    std::function<void(EventSink&)> step;
    {
      std::unique_lock lock(mutex_);
      // Waiting timers are left out on purpose of this test: they do not wake the loop or hold off
      // the timeout until fire_timers turns them into tasks.
      auto has_work = [&] { return quit_code_ || !tasks_.empty() || !steps_.empty(); };
      // The wait starts afresh on each pass, so the limit applies to one idle stretch and not to
      // the whole run. It returns false only when the time is up and there is still no work.
      if (!wake_.wait_for(lock, std::chrono::seconds(idle_timeout_seconds), has_work)) {
        // Set while the lock is held, so a post from another thread is either queued before this
        // point or refused after it.
        ended_ = true;
        return kIdleTimeoutStatus;
      }
      if (quit_code_) {
        ended_ = true;
        return *quit_code_;
      }
      // Posted tasks go ahead of scripted steps, so a step starts only when the task queue was
      // found empty. If step A posts task T while step B waits, the order is A, T, B.
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else {
        step = std::move(steps_.front());
        steps_.pop_front();
      }
    }
    // Runs after the lock is released, since tasks and steps may call post, then or quit, which
    // all lock mutex_. An empty task is taken off the queue and skipped.
    if (task) task();
    if (step) step(sink);
  }
}

// No clock is involved: the delay is only journaled, 250 ms as "timer 250", and the task waits in
// timers_ until fire_timers is called. False means the task was not kept because the loop has
// ended or is quitting.
bool HeadlessPlatform::post_after(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || quit_code_) return false;
    timers_.push_back(std::move(task));
  }
  journal_->record("timer " + std::to_string(delay.count()));
  return true;
}

void HeadlessPlatform::fire_timers() {
  std::deque<Task> due;
  {
    std::lock_guard lock(mutex_);
    // Takes the whole list at once and posts after unlocking, because post locks mutex_ itself.
    // Tasks go out in the order they were registered, whatever their delays, and a timer added
    // later waits for the next call.
    due.swap(timers_);
  }
  for (auto& task : due) post(std::move(task));
}

std::unique_ptr<NetworkMonitor> HeadlessPlatform::monitor_network(NetworkHandler on_change) {
  return std::make_unique<HeadlessNetworkMonitor>(*this, std::move(on_change));
}

void HeadlessPlatform::report_path(PathStatus status) {
  // With no monitor registered the report is dropped; it is not kept for a monitor created later.
  if (!network_) return;
  // Stored before the handler is called, so the monitor already holds the new status by then. The
  // handler runs directly in this call and does not pass through the task queue.
  network_->status_ = status;
  if (network_->on_change_) network_->on_change_(path_usable(status));
}

HeadlessNetworkMonitor::HeadlessNetworkMonitor(HeadlessPlatform& platform, NetworkHandler on_change)
    : platform_(&platform), on_change_(std::move(on_change)) {
  // The platform has one monitor slot. The newcomer takes it over and detaches the previous
  // holder, which then gets no more reports.
  if (platform_->network_) platform_->network_->platform_ = nullptr;
  platform_->network_ = this;
}

HeadlessNetworkMonitor::~HeadlessNetworkMonitor() {
  // Clears the slot only if this monitor still holds it; a monitor that was replaced, or whose
  // platform has gone, has a null platform_ and does nothing.
  if (platform_ && platform_->network_ == this) platform_->network_ = nullptr;
}

// False means the task was not queued and will not run. True is no promise that it will: a quit
// that gets in first leaves it to be discarded by run.
bool HeadlessPlatform::post(Task task) {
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
    // A second quit before the loop looks replaces the code. The task in progress finishes first;
    // if quit came before run, the loop still calls ready() and then returns this code.
    quit_code_ = code;
  }
  record("quit " + std::to_string(code));
  wake_.notify_all();
}

bool HeadlessPlatform::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

// Queues a step to run on the loop with the sink in hand. Unlike post, it reports no refusal once
// the loop is ending.
void HeadlessPlatform::then(std::function<void(EventSink&)> step) {
  {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  wake_.notify_all();
}

// The pointer is borrowed: it is good only while the window lives, and the window's destructor
// takes the entry out.
HeadlessWindow* HeadlessPlatform::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Returns the options as given at creation. Later setters do not change this copy, and it remains
// after the item is removed.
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
    : platform_(platform), options_(std::move(options)), webview_(std::move(webview), platform.journal_) {
  // A 30-pixel title bar above the content.
  auto width = static_cast<int>(options_.width), height = static_cast<int>(options_.height);
  int x = static_cast<int>(options_.x.value_or(100)), y = static_cast<int>(options_.y.value_or(100));
  // For an 800 by 600 window with no position given, inner is {100, 130, 800, 600} and outer is
  // {100, 100, 800, 630}. set_geometry has to keep the same offset between the two.
  state_.inner = {x, y + 30, width, height};
  state_.outer = {x, y, width, height + 30};
  state_.title = options_.title;
  state_.visible = options_.visible;
  // A window created hidden never starts focused, even when its options ask for focus.
  state_.focused = options_.visible && options_.focus;
  state_.resizable = options_.resizable;
  state_.maximizable = options_.maximizable;
  state_.minimizable = options_.minimizable;
  state_.closable = options_.closable;
  state_.decorated = options_.decorations;
  state_.maximized = options_.maximized;
  state_.fullscreen = options_.fullscreen;
  state_.always_on_top = options_.always_on_top;
  webview_.bounds_ = {0, 0, width, height};
  // Registered last, once state_ is filled in, so a lookup through window() does not find a
  // half-built window.
  std::lock_guard lock(platform_.mutex_);
  platform_.windows_[options_.label] = this;
}

HeadlessWindow::~HeadlessWindow() { platform_.forget_window(options_.label); }

// The common path of the window operations: journal the call, then fail it if its first word is
// listed in failing. "set title Hello" is matched as "set", so listing "set" fails every operation
// journaled in that form, while "set_focus" is a word of its own. Callers change state_ only on
// success.
Result<void> HeadlessWindow::step(const std::string& name) {
  MAIN_THREAD_ONLY();
  platform_.record("window " + options_.label + " " + name);
  auto operation = name.substr(0, name.find(' '));
  if (std::find(failing.begin(), failing.end(), operation) != failing.end()) return fail(operation + " failed");
  return {};
}

Result<void> HeadlessWindow::show() {
  auto result = step("show");
  if (result) state_.visible = true;
  return result;
}

Result<void> HeadlessWindow::hide() {
  auto result = step("hide");
  if (result) state_.visible = false, state_.focused = false;
  return result;
}

Result<void> HeadlessWindow::unminimize() {
  auto result = step("unminimize");
  if (result) state_.minimized = false;
  return result;
}

Result<void> HeadlessWindow::set_focus() {
  auto result = step("set_focus");
  // Asking for focus on a hidden or minimised window still succeeds, but leaves the focused state
  // as it was.
  if (result && state_.visible && !state_.minimized) state_.focused = true;
  return result;
}

Result<void> HeadlessWindow::perform(WindowAction action) {
  // Indexed by the enum's numeric value, so the order must match WindowAction. The same holds for
  // the name tables in set_flag, set_text and set_geometry.
  static constexpr const char* names[] = {"center", "maximize", "unmaximize", "minimize", "start_dragging"};
  auto result = step(names[static_cast<int>(action)]);
  if (!result) return result;
  if (action == WindowAction::Maximize) state_.maximized = true;
  if (action == WindowAction::Unmaximize) state_.maximized = false;
  // Minimising also drops focus, and unminimize does not give it back; that takes a set_focus.
  if (action == WindowAction::Minimize) state_.minimized = true, state_.focused = false;
  return result;
}

Result<void> HeadlessWindow::set_flag(WindowFlag flag, bool on) {
  static constexpr const char* names[] = {
      "resizable",  "enabled",           "maximizable", "minimizable",   "closable",       "decorations",
      "shadow",     "always_on_top",     "always_on_bottom", "content_protected", "fullscreen", "simple_fullscreen",
      "focusable",  "skip_taskbar",      "cursor_grab", "cursor_visible", "ignore_cursor_events",
      "visible_on_all_workspaces"};
  auto result = step(std::string("set ") + names[static_cast<int>(flag)] + (on ? " true" : " false"));
  if (!result) return result;
  switch (flag) {
    case WindowFlag::Resizable: state_.resizable = on; break;
    case WindowFlag::Enabled: state_.enabled = on; break;
    case WindowFlag::Maximizable: state_.maximizable = on; break;
    case WindowFlag::Minimizable: state_.minimizable = on; break;
    case WindowFlag::Closable: state_.closable = on; break;
    case WindowFlag::Decorations: state_.decorated = on; break;
    case WindowFlag::AlwaysOnTop: state_.always_on_top = on; break;
    case WindowFlag::Fullscreen: state_.fullscreen = on; break;
    // The remaining flags have no field in state_ here; the journal line is their only trace.
    default: break;
  }
  return result;
}

Result<void> HeadlessWindow::set_text(WindowText what, const std::optional<std::string>& value) {
  static constexpr const char* names[] = {"title",           "cursor_icon", "badge_label", "theme",
                                          "title_bar_style", "resize_dragging", "effects", "progress_bar"};
  auto result = step(std::string("set ") + names[static_cast<int>(what)] + " " + value.value_or("none"));
  if (result && what == WindowText::Title) state_.title = value.value_or("");
  // Only "dark" selects the dark theme. Any other text, or no value at all, gives Light.
  if (result && what == WindowText::Theme) state_.theme = value == "dark" ? Theme::Dark : Theme::Light;
  return result;
}

Result<void> HeadlessWindow::set_geometry(WindowGeometry what, const std::optional<std::array<int, 2>>& value) {
  static constexpr const char* names[] = {"size", "min_size", "max_size", "position", "cursor_position"};
  auto text = value ? std::to_string((*value)[0]) + " " + std::to_string((*value)[1]) : std::string("none");
  auto result = step(std::string("set ") + names[static_cast<int>(what)] + " " + text);
  // A call without a value is journaled as "none" and changes no geometry.
  if (!result || !value) return result;
  auto [a, b] = *value;
  if (what == WindowGeometry::Size) {
    // The size given is that of the content: 640 by 480 makes the outer height 510, and the web
    // view is resized to match.
    state_.inner.width = state_.outer.width = a;
    state_.inner.height = b;
    state_.outer.height = b + 30;
    webview_.bounds_.width = a, webview_.bounds_.height = b;
  } else if (what == WindowGeometry::Position) {
    // The position given is that of the outer frame: 10, 20 puts the content at 10, 50. Minimum,
    // maximum and cursor geometry are only journaled.
    state_.outer.x = state_.inner.x = a;
    state_.outer.y = b;
    state_.inner.y = b + 30;
  }
  return result;
}

Result<void> HeadlessWindow::set_icon(const std::optional<Image>& icon) {
  return step("set icon " + (icon ? std::to_string(icon->width) + "x" + std::to_string(icon->height) : "none"));
}

Result<void> HeadlessWindow::set_background_color(const std::optional<std::array<std::uint8_t, 4>>& rgba) {
  std::string text = "none";
  if (rgba) {
    text.clear();
    // to_string widens each byte to an integer, so the channels come out as numbers: 255, 0, 0,
    // 128 gives "255,0,0,128".
    for (auto channel : *rgba) text += (text.empty() ? "" : ",") + std::to_string(channel);
  }
  return step("set background_color " + text);
}

Result<void> HeadlessWindow::request_user_attention(std::optional<bool> critical) {
  // Keeps three cases apart: no value is "none", true is "critical" and false is "informational".
  return step(std::string("request_user_attention ") + (!critical ? "none" : *critical ? "critical" : "informational"));
}

Result<void> HeadlessWindow::set_badge_count(std::optional<std::int64_t> count) {
  return step("set badge_count " + (count ? std::to_string(*count) : "none"));
}

Result<void> HeadlessWindow::destroy() {
  auto result = step("destroy");
  if (!result) return result;
  // Copied because the sink may delete this window while handling the event, and the label must
  // stay valid throughout. For the same reason no member may be touched after the call.
  std::string label = options_.label;
  // Reported as the desktop would, after which the application lets this object go.
  if (platform_.sink_) platform_.sink_->window_event(label, {WindowEventKind::Destroyed});
  return {};
}

Result<void> HeadlessWebView::evaluate_script(const std::string& script) {
  MAIN_THREAD_ONLY();
  std::lock_guard lock(mutex_);
  // Scripts are collected, not run. The web view's own mutex lets evaluated() take a copy from
  // another thread.
  evaluated_.push_back(script);
  return {};
}

Result<void> HeadlessWebView::set_zoom(double factor) {
  MAIN_THREAD_ONLY();
  // to_string writes a double with six decimals, so a factor of 1.5 is journaled as "zoom
  // 1.500000".
  journal_->record("webview " + options_.label + " zoom " + std::to_string(factor));
  return {};
}

Result<void> HeadlessWebView::print() {
  MAIN_THREAD_ONLY();
  journal_->record("webview " + options_.label + " print");
  return {};
}

Result<void> HeadlessWebView::clear_browsing_data() {
  MAIN_THREAD_ONLY();
  journal_->record("webview " + options_.label + " clear_browsing_data");
  return {};
}

Result<void> HeadlessWebView::reload() {
  journal_->record("webview " + options_.label + " reload");
  return {};
}

void HeadlessWebView::end_page_process() {
  if (options_.on_page_gone) options_.on_page_gone(*this);
}

// Sets the address at once and sends no load events; those come only through report_load.
void HeadlessWebView::load(const std::string& url) {
  address_ = url;
  journal_->record("webview " + options_.label + " load " + url);
}

void HeadlessWebView::show_error_page(const std::string& html, const std::string& failed_url) {
  // The address becomes the one that failed, while the page's HTML is kept in error_page and left
  // out of the journal.
  address_ = failed_url;
  error_page = html;
  journal_->record("webview " + options_.label + " error-page " + failed_url);
}

void HeadlessWebView::report_load(const LoadEvent& event) {
  // A load that has only started leaves the old address in place. From any other stage the new one
  // is stored before on_load runs, so the handler sees it.
  if (event.stage != LoadEvent::Stage::Started) address_ = event.url;
  if (options_.on_load) options_.on_load(*this, event);
}

std::vector<std::string> HeadlessWebView::evaluated() const {
  std::lock_guard lock(mutex_);
  return evaluated_;
}

namespace {

// The exchange empties the callback before calling it, so a second send does nothing, even one
// made from inside the callback. Letting this reply go unsent calls nothing, unlike the message
// reply below.
class CallbackReply final : public SchemeReply {
 public:
  explicit CallbackReply(std::function<void(SchemeResponse)> on_response) : on_response_(std::move(on_response)) {}
  void send(SchemeResponse response) override {
    if (auto callback = std::exchange(on_response_, nullptr)) callback(std::move(response));
  }

 private:
  std::function<void(SchemeResponse)> on_response_;
};

// Like the desktop's reply: answered once, with nothing when it is let go unanswered.
class CallbackMessageReply final : public MessageReply {
 public:
  explicit CallbackMessageReply(std::function<void(std::optional<std::string>)> on_reply)
      : on_reply_(std::move(on_reply)) {}
  ~CallbackMessageReply() override {
    // After a send the callback is already empty, so this fires only for a reply that was never
    // answered.
    if (auto callback = std::exchange(on_reply_, nullptr)) callback(std::nullopt);
  }
  void send(std::string text) override {
    if (auto callback = std::exchange(on_reply_, nullptr)) callback(std::move(text));
  }

 private:
  std::function<void(std::optional<std::string>)> on_reply_;
};

}  // namespace

void HeadlessWebView::request(const std::string& scheme, SchemeRequest request,
                              std::function<void(SchemeResponse)> on_response) {
  auto handler = options_.schemes.find(scheme);
  // For a scheme with no handler, on_response is dropped without being called, so a caller must
  // not wait for it.
  if (handler == options_.schemes.end()) return;
  handler->second(*this, std::move(request), std::make_unique<CallbackReply>(std::move(on_response)));
}

void HeadlessWebView::post_message(const std::string& message, std::optional<std::string> document_url,
                                   std::function<void(std::optional<std::string>)> on_reply) {
  // With no message handler on_reply is never called, not even with an empty value, because no
  // reply object has been made yet.
  if (!options_.on_message) return;
  std::unique_ptr<MessageReply> reply;
  // Without on_reply the handler receives a null reply, so it has to check before sending.
  if (on_reply) reply = std::make_unique<CallbackMessageReply>(std::move(on_reply));
  // When no document address is given, the one from the options stands in, not the address_ that
  // later loads have set.
  options_.on_message(*this, document_url.value_or(options_.url), message, std::move(reply));
}

std::unique_ptr<Platform> make_platform() { return std::make_unique<HeadlessPlatform>(); }

}  // namespace trelmark::platform::headless
