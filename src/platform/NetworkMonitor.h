// Whether the machine has a usable network, and word when that changes.
#pragma once

#include <functional>

namespace trelmark::platform {

// Told on the main thread each time the system reports a change of the network: `available` is whether a
// usable network is there now. A change while available (another interface, another route) is reported too.
using NetworkHandler = std::function<void(bool available)>;

// Watches the network while it lives.
class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // False when the system knows of no usable network.
  virtual bool available() const = 0;
};

// macOS reports the network as the status of a path (the system's path monitor); this is the form its front-end
// hands on. A path that is only satisfiable (a connection would have to be brought up first) is no network yet.
enum class PathStatus { Invalid, Satisfied, Unsatisfied, Satisfiable };
bool path_usable(PathStatus status);

}  // namespace trelmark::platform
