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
};

namespace {

// Notifications waiting beyond this many are dropped: a hung service must not make the backlog grow for good.
constexpr std::size_t kMaxBacklog = 64;

void show(const DesktopNotification& notification, const std::string& desktop_entry) {
  auto shown = GObjectPtr<NotifyNotification>::adopt(
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr));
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
  lock.unlock();
  // The identity is chosen once, before the first notification, and holds for the process.
  const bool ready = notify_init(application_name.c_str());
  lock.lock();
  for (;;) {
    queue->wake.wait(lock, [&] { return queue->stopping || !queue->pending.empty(); });
    if (queue->stopping) return;
    DesktopNotification next = std::move(queue->pending.front());
    queue->pending.pop_front();
    lock.unlock();
    if (ready) show(next, desktop_entry);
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

void NotifierGtk::set_identity(std::string application_name, std::string desktop_entry) {
  std::lock_guard lock(queue_->mutex);
  queue_->application_name = std::move(application_name);
  queue_->desktop_entry = std::move(desktop_entry);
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
