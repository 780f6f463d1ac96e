// The running application: its context, front-end, windows, command sets, resource tables and run loop.
#include "lib/Application.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/DiagnosticLog.h"
#include "base/MainThread.h"
#include "base/ProcessInfo.h"
#include "config/BuildSettings.h"
#include "bridge/sets/DefaultMenu.h"
#include "lib/Restart.h"
#include "bridge/StatusItemResource.h"

namespace trelmark {
namespace {

// Runs the program between the platform front-end and the command sets. Application::build starts
// the platform and initialises the sets, run enters the loop, and the front-end then calls back
// through the event sink: ready opens the windows and runs the setup step, and later events fan
// out to sets and handlers. Work from other threads or from inside a handler is posted to the
// loop. Window entries belong to the main thread, while status items, menu handlers, state and
// page generations each have a mutex. Once `exiting_` is set, further exit requests are ignored
// and closes can no longer be vetoed.
platform::WindowOptions window_options(const config::WindowRecord& record) {
  platform::WindowOptions options;
  options.label = record.label;
  options.title = record.title;
  options.width = record.width;
  options.height = record.height;
  options.min_width = record.minWidth;
  options.min_height = record.minHeight;
  options.max_width = record.maxWidth;
  options.max_height = record.maxHeight;
  options.x = record.x;
  options.y = record.y;
  options.center = record.center;
  options.resizable = record.resizable;
  options.maximizable = record.maximizable;
  options.minimizable = record.minimizable;
  options.closable = record.closable;
  options.decorations = record.decorations;
  options.visible = record.visible;
  options.focus = record.focus;
  options.maximized = record.maximized;
  options.fullscreen = record.fullscreen;
  options.always_on_top = record.alwaysOnTop;
  return options;
}

loop::WindowEventType event_type(platform::WindowEventKind kind) {
  switch (kind) {
    case platform::WindowEventKind::Focused: return loop::WindowEventType::Focused;
    case platform::WindowEventKind::Unfocused: return loop::WindowEventType::Unfocused;
    case platform::WindowEventKind::Resized: return loop::WindowEventType::Resized;
    case platform::WindowEventKind::Moved: return loop::WindowEventType::Moved;
    case platform::WindowEventKind::Destroyed: return loop::WindowEventType::Destroyed;
    case platform::WindowEventKind::ScaleFactorChanged: return loop::WindowEventType::ScaleFactorChanged;
    case platform::WindowEventKind::ThemeChanged: return loop::WindowEventType::ThemeChanged;
    case platform::WindowEventKind::DragEntered: return loop::WindowEventType::DragEntered;
    case platform::WindowEventKind::DragOver: return loop::WindowEventType::DragOver;
    case platform::WindowEventKind::Dropped: return loop::WindowEventType::Dropped;
    case platform::WindowEventKind::DragLeft: return loop::WindowEventType::DragLeft;
  }
  // Reached only for a value outside the enumerators. window_event tests the original kind, so
  // this fallback alone does not drop a window's entry.
  return loop::WindowEventType::Destroyed;
}

// Puts the set's name in front of its error: a set `x` failing with "no file" gives "failed to
// initialize plugin `x`: no file".
Result<void> initialize_set(const ApplicationHandle& app, bridge::CommandSet& set, const nlohmann::json& config) {
  if (auto result = set.initialize(app, config); !result) {
    return fail("failed to initialize plugin `" + std::string(set.name()) + "`: " + result.error().text);
  }
  return {};
}

}  // namespace

Application::Application(config::AppContext context, std::unique_ptr<platform::Platform> platform,
                         std::string invoke_key)
    : context_(std::move(context)), platform_(std::move(platform)), invoke_key_(std::move(invoke_key)) {}

Application::~Application() = default;

Result<std::shared_ptr<Application>> Application::build(ApplicationBuilder builder, config::AppContext context,
                                                        std::unique_ptr<platform::Platform> platform,
                                                        CommandSets builtin_sets, WebViewPreparer prepare_webview) {
  // Filled while `context` is still whole; it is moved into the application a few lines below.
  platform::PlatformOptions options{context.config.identifier, context.config.product_name, context.config.version,
                                    std::string(config::build_settings().extra_ca_pem), {}};
  for (const auto& [size, png] : config::application_icon_pngs()) options.icons.push_back({size, std::string(png)});
  // Has to be owned by a shared_ptr before handle() is called, because that uses
  // shared_from_this().
  auto app = std::make_shared<Application>(std::move(context), std::move(platform), builder.invoke_key());
  app->window_handlers_ = std::move(builder.window_handlers());
  app->setup_ = builder.take_setup();
  app->prepare_webview_ = std::move(prepare_webview);

  auto started = app->platform_->start(options);
  if (!started) return std::unexpected(started.error());
  // Success with a null pointer means another instance is running, so a caller must test the
  // pointer as well as the result.
  if (*started == platform::StartOutcome::AlreadyRunning) return std::shared_ptr<Application>();

  if (auto installed = app->platform_->set_application_menu(default_menu(app->context_.package)); !installed) {
    return std::unexpected(installed.error());
  }

  // Built-in sets are initialised as they are registered; the application's sets come first in the list.
  ApplicationHandle handle = app->handle();
  // List order and initialisation order differ. With application sets A and B and a built-in C,
  // initialisation runs C, A, B, while events reach A, B, C.
  app->sets_ = builder.sets();
  for (auto& set : builtin_sets) {
    if (auto result = initialize_set(handle, *set, nullptr); !result) return std::unexpected(result.error());
    app->sets_.push_back(set);
  }
  for (auto& set : builder.sets()) {
    auto entry = app->context_.config.plugins.find(std::string(set->name()));
    // The conditional yields a temporary, a copy when an entry exists, and the const reference
    // keeps it alive for this pass.
    const nlohmann::json& config = entry == app->context_.config.plugins.end() ? nlohmann::json() : entry->second;
    if (auto result = initialize_set(handle, *set, config); !result) return std::unexpected(result.error());
  }
  return app;
}

int Application::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  int code = platform_->loop().run(*this);
  // What the command sets keep may refer back to the application; let it go with the loop.
  std::lock_guard lock(state_mutex_);
  state_.clear();
  return code;
}

// ---- loop events -------------------------------------------------------------------------------------------

void Application::deliver(const LoopEvent& event) {
  ApplicationHandle app = handle();
  // No set can stop the event here: the later sets and the run handler still get it.
  for (const auto& set : sets_) set->on_event(app, event);
  if (run_handler_) run_handler_(app, event);
}

void Application::ready() {
  // Reports the message and asks the loop to end with 101. No Exit event is delivered on this
  // path, and with `exiting_` set a later quit request does nothing.
  auto fatal = [this](const std::string& message) {
    std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
    std::fflush(stderr);
    exiting_ = true;
    platform_->loop().quit(kFatalStatus);
  };
  if (auto windows = create_windows(); !windows) return fatal(windows.error().text);
  // The step is moved out before it runs, so it runs at most once and what it captured is freed
  // afterwards. The configured windows already exist when it is called.
  if (auto setup = std::exchange(setup_, std::nullopt)) {
    if (auto result = (*setup)(handle()); !result) {
      return fatal("error encountered during setup hook: " + result.error().text);
    }
  }
  deliver(LoopEvent{loop::Ready{}});
}

void Application::reopen(bool has_visible_windows) {
  if (exiting_) return;
  deliver(LoopEvent{loop::Reopen{has_visible_windows}});
}

// No code marks a quit that did not come through exit(); if nobody prevents it, the loop ends with
// 0.
void Application::quit_requested() { handle_exit_request(std::nullopt); }

void Application::menu_activated(const std::string& id) {
  // Posted, so that menu handlers never run inside another handler.
  post([self = shared_from_this(), id] {
    // Checked when the task runs, since the exit may have begun after it was posted.
    if (self->exiting_) return;
    loop::MenuEvent event{id};
    std::vector<MenuEventHandler> handlers;
    {
      std::lock_guard lock(self->menu_handlers_mutex_);
      // Copied so that the handlers run without the lock: one of them may call
      // add_menu_event_handler without deadlock, and the handler it adds first sees the next menu
      // event.
      handlers = self->menu_handlers_;
    }
    ApplicationHandle app = self->handle();
    for (auto& handler : handlers) handler(app, event);
    self->deliver(LoopEvent{event});
  });
}

void Application::status_item_event(const platform::StatusItemEvent& event) {
  // The event is captured by value because the caller's reference may be gone when the task runs.
  post([self = shared_from_this(), event] {
    if (self->exiting_) return;
    self->deliver(LoopEvent{loop::StatusItemEvent{event}});
  });
}

bool Application::close_requested(const std::string& label) {
  MAIN_THREAD_ONLY();
  // During exit the close is granted without asking anyone, so a veto cannot keep a window open.
  if (exiting_) return true;
  return handle_close_request(label, true);
}

bool Application::handle_close_request(const std::string& label, bool to_page) {
  bool prevented = false;
  bool held = false;
  // The event carries pointers to these locals, so a handler may write through them only during
  // its call. The copy in `loop_event` points to the same flags, so a veto through either one
  // counts.
  loop::WindowEvent event{label, loop::WindowEventType::CloseRequested, {}, &prevented, to_page ? &held : nullptr};
  ApplicationHandle app = handle();
  const LoopEvent loop_event{event};
  for (const auto& set : sets_) set->on_event(app, loop_event);
  for (auto& handler : window_handlers_) handler(app, event);
  if (run_handler_) run_handler_(app, loop_event);
  return !prevented;
}

// The result tells whether the window exists, not whether it closed: a vetoed close still returns
// true, an unknown label false.
bool Application::close_window(std::string_view label, bool to_page) {
  MAIN_THREAD_ONLY();
  auto* target = window(label);
  if (!target) return false;
  if (exiting_ || handle_close_request(std::string(label), to_page)) (void)target->destroy();
  return true;
}

void Application::window_event(const std::string& label, const platform::WindowEvent& data) {
  MAIN_THREAD_ONLY();
  loop::WindowEvent event{label, event_type(data.kind), data, nullptr};
  ApplicationHandle app = handle();
  // Window handlers come before the command sets here, the reverse of handle_close_request.
  for (auto& handler : window_handlers_) handler(app, event);
  deliver(LoopEvent{event});
  if (data.kind == platform::WindowEventKind::Destroyed) {
    // Taken out only after the handlers ran, so they could still look the window up by label. From
    // here on lookups return null, even while the tables are being cleared.
    if (auto node = windows_.extract(label)) {
      node.mapped().webview_resources->clear();
      node.mapped().window_resources->clear();
      // The front-end reports this from inside the window's own destruction: let the object go afterwards (at once
      // when the loop has ended, as the refused task goes).
      post([entry = std::move(node.mapped())] {});
    }
  }
}

// The entry is stored only after the front-end has made the window, so a failure leaves the label
// free for another try.
Result<void> Application::create_window(const config::WindowRecord& record) {
  MAIN_THREAD_ONLY();
  if (windows_.contains(record.label)) return fail("a window with label `" + record.label + "` already exists");
  platform::WebViewOptions webview = prepare_webview_(handle(), record);
  // Holds the application weakly: the application owns the window, and a strong pointer in its
  // callback could keep both alive for good.
  webview.on_page_gone = [weak = weak_from_this(), label = record.label](platform::WebView&) {
    if (auto self = weak.lock()) self->page_gone(label);
  };
  auto window = platform_->create_window(window_options(record), std::move(webview));
  if (!window) return std::unexpected(window.error());
  windows_[record.label] = WindowEntry{std::move(*window), std::make_unique<bridge::ResourceTable>(),
                                       std::make_unique<bridge::ResourceTable>()};
  return {};
}

void Application::page_gone(const std::string& label) {
  {
    std::lock_guard lock(generations_mutex_);
    // Raised before the page's objects are released, so whoever remembered the earlier number can
    // tell that its page is gone.
    ++page_generations_[label];
  }
  // The page's objects (images, menus, icons, updates it held) have no page left to use or close them.
  if (auto* table = webview_resources(label)) table->clear();
  deliver(LoopEvent{loop::PageGone{label}});
  // The front-end reports the loss from inside its own handling of it: load again once that is over, or later
  // when the page keeps losing its process.
  auto reload = [weak = weak_from_this(), label] {
    // Much can change before this runs, above all after a wait: the application may be gone or
    // exiting, or the window closed. Each case ends quietly.
    auto self = weak.lock();
    if (!self || self->exiting_) return;
    if (auto* target = self->window(label)) (void)target->webview().reload();
  };
  // The first loss under a label creates its schedule. A zero wait reloads through a plain post, a
  // longer one through a timer; the logged seconds are cut, so 2.5 s shows as 2 s.
  const auto wait = page_losses_[label].next_wait(PageLossSchedule::Clock::now());
  if (wait.count() == 0) {
    post(std::move(reload));
  } else {
    diag::error("the page of " + label + " keeps losing its process: loading it again in " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s");
    (void)platform_->loop().post_after(wait, std::move(reload));
  }
}

// Gives 0 for a page that was never lost. Counts outlive their window, so a new window under the
// same label goes on from the old number.
std::uint64_t Application::page_generation(std::string_view webview) {
  std::lock_guard lock(generations_mutex_);
  auto it = page_generations_.find(webview);
  return it == page_generations_.end() ? 0 : it->second;
}

Result<void> Application::create_windows() {
  for (const auto& record : context_.config.app.windows) {
    if (!record.create) continue;
    // Stops at the first failure; windows made before it stay open until the caller ends the loop.
    if (auto created = create_window(record); !created) return created;
  }
  return {};
}

// ---- exit and restart --------------------------------------------------------------------------------------

void Application::handle_exit_request(std::optional<int> code) {
  if (exiting_) return;
  bool prevented = false;
  // Even a request with a code can be prevented. Nothing has been released yet, so the program
  // then simply runs on.
  deliver(LoopEvent{loop::ExitRequested{code, &prevented}});
  if (prevented) return;
  // Set before Exit is delivered, so a handler that triggers another exit request does not start a
  // second round.
  exiting_ = true;
  deliver(LoopEvent{loop::Exit{}});
  exit_cleanup();
  // Does not return, so the loop's quit below is reached only for an ordinary exit.
  if (restart_on_exit_) restart_process();
  platform_->loop().quit(code.value_or(0));
}

void Application::exit(int code) {
  // Returns before the exit happens, and a handler may still prevent it. The branch below runs
  // only when the loop refuses the task.
  if (!post([self = shared_from_this(), code] { self->handle_exit_request(code); })) {
    // The loop has ended already: end here with the code.
    diag::error("failed to post the exit request: the run loop has ended");
    exit_cleanup();
    // _exit does not flush stdio buffers, so that is done by hand first.
    std::fflush(nullptr);
    _exit(code);
  }
}

void Application::request_restart() {
  // Set before posting, as the posted task reads it to choose between restarting and quitting.
  restart_on_exit_ = true;
  if (!post([self = shared_from_this()] { self->handle_exit_request(kRestartExitCode); })) {
    exit_cleanup();
    restart_process();
  }
}

void Application::restart_now() {
  // On the main thread waiting would block the very loop that has to do the work, so the restart
  // happens here, without ExitRequested or Exit events and with no chance of a veto.
  if (on_main_thread()) {
    diag::debug("restart triggered on the main thread");
    exit_cleanup();
    restart_process();
  }
  diag::debug("restart triggered from a separate thread");
  restart_on_exit_ = true;
  if (post([self = shared_from_this()] { self->handle_exit_request(kRestartExitCode); })) {
    // The loop ends the process; this thread waits for good.
    for (;;) pause();
  }
  diag::error("failed to post the restart request: the run loop has ended");
  exit_cleanup();
  restart_process();
}

void Application::exit_cleanup() {
  {
    std::lock_guard lock(status_items_mutex_);
    // The ids go first and under their lock; the items themselves are owned by `resources_` and
    // released outside it.
    status_items_.clear();
  }
  resources_.clear();
  for (auto& [label, entry] : windows_) {
    entry.webview_resources->clear();
    entry.window_resources->clear();
  }
}

void Application::restart_process() {
  const auto& executable = starting_executable();
  std::fflush(nullptr);
  if (!executable) _exit(0);
  // Given up before the new process starts, which could otherwise find this instance still
  // registered and get AlreadyRunning.
  platform_->release_instance();
  // The old process ends either way; a failed start is only recorded.
  if (auto failure = spawn_detached(restart_program(*executable), startup_arguments()); !failure.empty()) {
    diag::error("failed to restart app: " + failure);
  }
  _exit(0);
}

// ---- handle operations -------------------------------------------------------------------------------------

platform::Window* Application::window(std::string_view label) {
  MAIN_THREAD_ONLY();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

std::vector<std::string> Application::window_labels() const {
  MAIN_THREAD_ONLY();
  std::vector<std::string> labels;
  for (const auto& [label, entry] : windows_) labels.push_back(label);
  return labels;
}

// False means the loop no longer takes tasks; exit and the restart methods then finish the work
// themselves.
bool Application::post(platform::Task task) { return platform_->loop().post(std::move(task)); }

bool Application::on_main_thread() const { return platform_->loop().on_main_thread(); }

bridge::ResourceTable* Application::window_resources(std::string_view label) {
  MAIN_THREAD_ONLY();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window_resources.get();
}

bridge::ResourceTable* Application::webview_resources(std::string_view label) {
  MAIN_THREAD_ONLY();
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.webview_resources.get();
}

std::string Application::next_status_item_id() {
  // The counter is atomic and raised first, so threads get distinct ids: process 4321 hands out
  // 4321-1, then 4321-2.
  return std::to_string(getpid()) + "-" + std::to_string(++status_item_counter_);
}

std::uint32_t Application::add_status_item(std::unique_ptr<platform::StatusItem> item) {
  // Read now, because the item is moved into the resource on the next line.
  std::string id = item->id();
  auto rid = resources_.add(std::make_shared<StatusItemResource>(std::move(item)));
  std::lock_guard lock(status_items_mutex_);
  status_items_.emplace_back(std::move(id), rid);
  return rid;
}

std::optional<std::uint32_t> Application::status_item_rid(std::string_view id) {
  std::lock_guard lock(status_items_mutex_);
  for (const auto& [item_id, rid] : status_items_) {
    if (item_id == id) return rid;
  }
  return std::nullopt;
}

bool Application::remove_status_item(std::string_view id) {
  std::optional<std::uint32_t> rid;
  {
    std::lock_guard lock(status_items_mutex_);
    auto it = std::ranges::find_if(status_items_, [&](const auto& entry) { return entry.first == id; });
    if (it == status_items_.end()) return false;
    rid = it->second;
    // Erased before closing, so of two concurrent calls for one entry only one closes it and the
    // other finds it missing.
    status_items_.erase(it);
  }
  // Closed outside the list's lock: closing removes the native icon.
  (void)resources_.close(*rid);
  return true;
}

void Application::add_menu_event_handler(MenuEventHandler handler) {
  std::lock_guard lock(menu_handlers_mutex_);
  menu_handlers_.push_back(std::move(handler));
}

void Application::put_state(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(state_mutex_);
  // Holds one value per type: a second put replaces the first, which lives on only where someone
  // still shares it.
  state_[type] = std::move(value);
}

std::shared_ptr<void> Application::get_state(std::type_index type) {
  std::lock_guard lock(state_mutex_);
  auto it = state_.find(type);
  // The caller gets its own share, so the value stays valid after a replacement or after run
  // clears the map.
  return it == state_.end() ? nullptr : it->second;
}

}  // namespace trelmark
