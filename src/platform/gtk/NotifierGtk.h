// Desktop notifications through libnotify on the session bus.
#pragma once

#include <mutex>
#include <string>

#include "platform/Platform.h"

namespace trelmark::platform::gtk {

class NotifierGtk {
 public:
  // The name and desktop-entry id that notifications are posted under; set before the first post.
  void set_identity(std::string application_name, std::string desktop_entry);
  // Sends one notification to the notification service and waits for its answer (any thread but the main one:
  // an absent or slow service takes up to the bus's call time-out). Failures are dropped.
  void post(const DesktopNotification& notification);

 private:
  std::string application_name_;
  std::string desktop_entry_;
  std::once_flag identity_once_;
  bool initialised_ = false;
  // libnotify keeps process-wide state; one post at a time.
  std::mutex post_mutex_;
};

// The sound name a notification service knows for `sound`: the default notification sound of the sound theme
// for the default-sound name, else `sound` itself.
std::string desktop_sound_name(const std::string& sound);

}  // namespace trelmark::platform::gtk
