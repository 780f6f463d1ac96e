// Wires the main window's recovery from failed loads to its web view, the loop's timers, the network monitor and
// the user's Reopen.
#include "lib/MainSiteRecovery.h"

#include "lib/OfflinePage.h"
#include "lib/SiteRecovery.h"
#include "lib/WindowLifecycle.h"
#include "platform/Platform.h"

namespace trelmark {

// Connects a SiteRecovery to the running application. The preparer returned by wrap calls attach
// when the main window is prepared, which builds the hooks, starts the network monitor and creates
// the recovery. From then on load events, network changes and reopens reach the recovery, and it
// acts through the hooks. The callbacks hold weak references, so one that outlives the objects
// does nothing.
std::shared_ptr<MainSiteRecovery> MainSiteRecovery::create() {
  // std::make_shared cannot reach the private constructor. Shared ownership is required, since
  // weak_from_this gives an empty pointer without it.
  return std::shared_ptr<MainSiteRecovery>(new MainSiteRecovery());
}

MainSiteRecovery::~MainSiteRecovery() = default;

WebViewPreparer MainSiteRecovery::wrap(WebViewPreparer prepare) {
  return [prepare = std::move(prepare), weak = weak_from_this()](const ApplicationHandle& app,
                                                                  const config::WindowRecord& record) {
    platform::WebViewOptions options = prepare(app, record);
    auto self = weak.lock();
    if (!self || record.label != kMainWindow) return options;
    self->attach(app);
    options.on_load = [weak](platform::WebView&, const platform::LoadEvent& event) {
      if (auto live = weak.lock(); live && live->recovery_) live->recovery_->on_load(event);
    };
    return options;
  };
}

void MainSiteRecovery::attach(const ApplicationHandle& app) {
  // Preparing the main window again keeps the existing recovery, with its failure count, and the
  // existing monitor.
  if (recovery_) return;
  std::weak_ptr<MainSiteRecovery> weak = weak_from_this();
  WeakApplicationHandle weak_app = app.weak();
  SiteRecovery::Hooks hooks;
  auto main_webview = [weak_app]() -> platform::WebView* {
    // Looked up on every call, never cached, because the window may be gone by the time a hook
    // runs.
    auto running = weak_app.lock();
    auto* window = running ? running->window(kMainWindow) : nullptr;
    return window ? &window->webview() : nullptr;
  };
  hooks.show_page = [main_webview, product = app.context().config.product_name](const platform::LoadFailure& failure) {
    if (auto* webview = main_webview()) webview->show_error_page(offline_page(failure, product), failure.url);
  };
  hooks.load = [main_webview](const std::string& url) {
    if (auto* webview = main_webview()) webview->load(url);
  };
  hooks.schedule = [weak_app, weak](std::chrono::milliseconds delay, std::function<void()> task) {
    auto running = weak_app.lock();
    if (!running) return;
    // The recovery may be gone by then (the application ending): the task runs only while it lives.
    (void)running->platform().loop().post_after(delay, [weak, task = std::move(task)] {
      if (weak.lock()) task();
    });
  };
  network_ = app.platform().monitor_network([weak](bool available) {
    if (auto live = weak.lock(); live && live->recovery_) live->recovery_->on_network(available);
  });
  // Without a monitor the network counts as available, so failures keep the kind they were
  // reported with.
  recovery_ = std::make_unique<SiteRecovery>(std::move(hooks), network_ ? network_->available() : true);
}

void MainSiteRecovery::on_reopen() {
  if (recovery_) recovery_->on_reopen();
}

}  // namespace trelmark
