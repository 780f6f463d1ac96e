// A notification service on the session bus (org.freedesktop.Notifications), recording every notification it is
// sent: what the application's notifications reach on a Linux desktop.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trelmark::testing {

struct ReceivedNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::map<std::string, std::string> hints;  // string and boolean hints as text ("true"/"false")
};

class NotificationServer {
 public:
  // Owns the service's name on DBUS_SESSION_BUS_ADDRESS and answers on a thread of its own; throws
  // std::runtime_error when the name cannot be had.
  NotificationServer();
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // While holding, notifications are recorded but not answered, as a hung service would; releasing answers them.
  void hold(bool holding);

  std::vector<ReceivedNotification> received() const;
  // Waits until `count` notifications have arrived (or `timeout` passes), then returns all of them.
  std::vector<ReceivedNotification> wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace trelmark::testing
