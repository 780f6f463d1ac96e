// Desktop notifications through libnotify on the session bus.
#include "platform/gtk/NotifierGtk.h"

#include <libnotify/notify.h>

#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

void NotifierGtk::set_identity(std::string application_name, std::string desktop_entry) {
  application_name_ = std::move(application_name);
  desktop_entry_ = std::move(desktop_entry);
}

std::string desktop_sound_name(const std::string& sound) {
  // The freedesktop sound theme's name for the sound of an arriving message.
  if (sound == "NSUserNotificationDefaultSoundName") return "message-new-instant";
  return sound;
}

void NotifierGtk::post(const DesktopNotification& notification) {
  std::lock_guard lock(post_mutex_);
  // The identity is chosen once per process, by the first notification.
  std::call_once(identity_once_, [this] { initialised_ = notify_init(application_name_.c_str()); });
  if (!initialised_) return;
  auto shown = GObjectPtr<NotifyNotification>::adopt(
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
  if (!shown) return;
  if (!desktop_entry_.empty()) {
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  }
  if (notification.sound && !notification.sound->empty()) {
    notify_notification_set_hint(shown.get(), "sound-name",
                                 g_variant_new_string(desktop_sound_name(*notification.sound).c_str()));
  } else {
    notify_notification_set_hint(shown.get(), "suppress-sound", g_variant_new_boolean(TRUE));
  }
  GError* raw_error = nullptr;
  if (!notify_notification_show(shown.get(), &raw_error)) GErrorPtr dropped(raw_error);
}

}  // namespace trelmark::platform::gtk
