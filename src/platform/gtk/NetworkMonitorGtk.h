// The network as GIO's network monitor sees it (NetworkManager's, or the kernel's routes).
#pragma once

#include <gio/gio.h>

#include "platform/NetworkMonitor.h"

namespace trelmark::platform::gtk {

class NetworkMonitorGtk final : public NetworkMonitor {
 public:
  explicit NetworkMonitorGtk(NetworkHandler on_change);
  ~NetworkMonitorGtk() override;
  NetworkMonitorGtk(const NetworkMonitorGtk&) = delete;
  NetworkMonitorGtk& operator=(const NetworkMonitorGtk&) = delete;

  bool available() const override;

 private:
  static void on_changed(GNetworkMonitor*, gboolean available, gpointer self) noexcept;

  GNetworkMonitor* monitor_;  // the process's default monitor, owned by GIO
  NetworkHandler on_change_;
};

}  // namespace trelmark::platform::gtk
