// Wires the main window's recovery from failed loads to its web view, the loop's timers, the network monitor and
// the user's Reopen.
#pragma once

#include <memory>

#include "bridge/ApplicationHandle.h"
#include "lib/Application.h"

namespace trelmark {

class SiteRecovery;

class MainSiteRecovery : public std::enable_shared_from_this<MainSiteRecovery> {
 public:
  static std::shared_ptr<MainSiteRecovery> create();
  ~MainSiteRecovery();

  // `prepare` with the main window's loads reported here; the first main window prepared starts the watch on the
  // network.
  WebViewPreparer wrap(WebViewPreparer prepare);
  // The user reopened the application (main thread).
  void on_reopen();

 private:
  MainSiteRecovery() = default;
  void attach(const ApplicationHandle& app);

  std::unique_ptr<SiteRecovery> recovery_;  // made with the main window's web view
  std::unique_ptr<platform::NetworkMonitor> network_;
};

}  // namespace trelmark
