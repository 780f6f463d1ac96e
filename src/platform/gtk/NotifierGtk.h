// Desktop notifications through libnotify on the session bus, posted by a thread of their own.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace trelmark::platform::gtk {

// The application's icon as the file that notifications name: daemons take an icon by theme name or by file, and
// the icon theme has ours only once the application is installed, so the posting thread keeps a copy of `png` at
// `path` (written when it is missing or differs).
struct NotificationIcon {
  std::string path;
  std::string png;
};

// Where and what: the application's largest icon up to 64 pixels, kept in its cache folder.
NotificationIcon notification_icon(const std::string& identifier, const std::vector<IconFile>& icons);

class NotifierGtk {
 public:
  NotifierGtk();
  // Leaves a post that is still waiting for the service to its thread, which ends after it.
  ~NotifierGtk();
  NotifierGtk(const NotifierGtk&) = delete;
  NotifierGtk& operator=(const NotifierGtk&) = delete;

  // The name, desktop-entry id and icon that notifications are posted under; set before the first post.
  void set_identity(std::string application_name, std::string desktop_entry, NotificationIcon icon);
  // Queues one notification and returns at once (any thread). The posting thread hands the queued ones to the
  // notification service in order; each may wait for the service (up to the bus's call time-out when it is
  // slow or hung), which holds up only later notifications. Failures are dropped, and so are notifications
  // beyond a bounded backlog.
  void post(const DesktopNotification& notification);

  struct Queue;

 private:
  std::shared_ptr<Queue> queue_;
};

// The sound name a notification service knows for `sound`: the default notification sound of the sound theme
// for the default-sound name, else `sound` itself.
std::string desktop_sound_name(const std::string& sound);

}  // namespace trelmark::platform::gtk
