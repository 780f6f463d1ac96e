// Desktop notifications through libnotify on the session bus, posted by a thread of their own.
#include "platform/gtk/NotifierGtk.h"

#include <libnotify/notify.h>

#include <thread>

#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

struct NotifierGtk::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<DesktopNotification> pending;
  bool started = false;
  bool stopping = false;
  std::string application_name;
  std::string desktop_entry;
  NotificationIcon icon;
};

namespace {

// Notifications waiting beyond this many are dropped: a hung service must not make the backlog grow for good.
constexpr std::size_t kMaxBacklog = 64;

// The icon file as notifications name it (a file URI), once it holds the icon; empty when it cannot be written.
std::string icon_uri(const NotificationIcon& icon) {
  if (icon.path.empty() || icon.png.empty()) return {};
  gchar* raw = nullptr;
  gsize length = 0;
  const bool same = g_file_get_contents(icon.path.c_str(), &raw, &length, nullptr) &&
                    std::string_view(raw, length) == icon.png;
  g_free(raw);
  if (!same) {
    GFreePtr<gchar> folder(g_path_get_dirname(icon.path.c_str()));
    // Written whole under another name and then renamed: a daemon never reads half an icon.
    if (g_mkdir_with_parents(folder.get(), 0700) != 0 ||
        !g_file_set_contents(icon.path.c_str(), icon.png.data(), static_cast<gssize>(icon.png.size()), nullptr)) {
      return {};
    }
  }
  GFreePtr<gchar> uri(g_filename_to_uri(icon.path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : "";
}

void show(const DesktopNotification& notification, const std::string& desktop_entry, const std::string& icon) {
  auto shown = GObjectPtr<NotifyNotification>::adopt(notify_notification_new(
      notification.title.c_str(), notification.body.c_str(), icon.empty() ? nullptr : icon.c_str()));
  if (!shown) return;
  if (!desktop_entry.empty()) {
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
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

void post_queued(const std::shared_ptr<NotifierGtk::Queue>& queue) {
  std::unique_lock lock(queue->mutex);
  const std::string application_name = queue->application_name;
  const std::string desktop_entry = queue->desktop_entry;
  const NotificationIcon icon = queue->icon;
  lock.unlock();
  // The identity is chosen once, before the first notification, and holds for the process.
  const bool ready = notify_init(application_name.c_str());
  const std::string icon_name = icon_uri(icon);
  lock.lock();
  for (;;) {
    queue->wake.wait(lock, [&] { return queue->stopping || !queue->pending.empty(); });
    if (queue->stopping) return;
    DesktopNotification next = std::move(queue->pending.front());
    queue->pending.pop_front();
    lock.unlock();
    if (ready) show(next, desktop_entry, icon_name);
    lock.lock();
  }
}

}  // namespace

NotifierGtk::NotifierGtk() : queue_(std::make_shared<Queue>()) {}

NotifierGtk::~NotifierGtk() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  queue_->wake.notify_all();
}

void NotifierGtk::set_identity(std::string application_name, std::string desktop_entry, NotificationIcon icon) {
  std::lock_guard lock(queue_->mutex);
  queue_->application_name = std::move(application_name);
  queue_->desktop_entry = std::move(desktop_entry);
  queue_->icon = std::move(icon);
}

NotificationIcon notification_icon(const std::string& identifier, const std::vector<IconFile>& icons) {
  // Daemons draw notification icons at 32 to 64 pixels, and some draw what they get at its own size.
  constexpr std::uint32_t kLargest = 64;
  const IconFile* chosen = nullptr;
  for (const auto& icon : icons) {
    if (icon.size <= kLargest && (!chosen || icon.size > chosen->size)) chosen = &icon;
  }
  if (!chosen) return {};
  GFreePtr<gchar> path(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), "notification-icon.png", nullptr));
  return {path.get(), chosen->png};
}

std::string desktop_sound_name(const std::string& sound) {
  // The freedesktop sound theme's name for the sound of an arriving message.
  if (sound == "NSUserNotificationDefaultSoundName") return "message-new-instant";
  return sound;
}

void NotifierGtk::post(const DesktopNotification& notification) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->stopping || queue_->pending.size() >= kMaxBacklog) return;
    queue_->pending.push_back(notification);
    if (!queue_->started) {
      queue_->started = true;
      // Detached: at the end it may still be waiting for the service, and nothing should wait for it.
      std::thread(post_queued, queue_).detach();
    }
  }
  queue_->wake.notify_one();
}

}  // namespace trelmark::platform::gtk
