// The network as GIO's network monitor sees it (NetworkManager's, or the kernel's routes).
#include "platform/gtk/NetworkMonitorGtk.h"

namespace trelmark::platform::gtk {

NetworkMonitorGtk::NetworkMonitorGtk(NetworkHandler on_change)
    : monitor_(g_network_monitor_get_default()), on_change_(std::move(on_change)) {
  // The default monitor reports on the default main context, which is the main thread's.
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
}

NetworkMonitorGtk::~NetworkMonitorGtk() { g_signal_handlers_disconnect_by_data(monitor_, this); }

bool NetworkMonitorGtk::available() const { return g_network_monitor_get_network_available(monitor_); }

void NetworkMonitorGtk::on_changed(GNetworkMonitor*, gboolean available, gpointer self) noexcept {
  auto* monitor = static_cast<NetworkMonitorGtk*>(self);
  if (monitor->on_change_) monitor->on_change_(available != FALSE);
}

}  // namespace trelmark::platform::gtk
