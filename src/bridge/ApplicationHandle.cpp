// The handle through which every part of the program reaches the running application.
#include "bridge/ApplicationHandle.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/TaskPool.h"
#include "platform/StatusItem.h"

namespace trelmark {

// Forwards its calls to the one RunningApplication that all copies of the handle share through
// app_, and holds no other state; spawn() goes to the task pool instead. Logic of its own lies in
// the two ways onto the main thread: run_or_post() chooses between running a task and queueing it,
// and run_on_main() builds on that by blocking until the task has finished.
const config::AppContext& ApplicationHandle::context() const { return app_->context(); }
platform::Platform& ApplicationHandle::platform() const { return app_->platform(); }
platform::Window* ApplicationHandle::window(std::string_view label) const { return app_->window(label); }
std::vector<std::string> ApplicationHandle::window_labels() const { return app_->window_labels(); }
bool ApplicationHandle::close_window(std::string_view label, bool to_page) const {
  return app_->close_window(label, to_page);
}
Result<void> ApplicationHandle::create_window(const config::WindowRecord& record) const {
  return app_->create_window(record);
}
bool ApplicationHandle::post(platform::Task task) const { return app_->post(std::move(task)); }
bool ApplicationHandle::on_main_thread() const { return app_->on_main_thread(); }
void ApplicationHandle::spawn(std::move_only_function<void()> task) const { spawn_task(std::move(task)); }
void ApplicationHandle::exit(int code) const { app_->exit(code); }
void ApplicationHandle::request_restart() const { app_->request_restart(); }
void ApplicationHandle::restart_now() const {
  app_->restart_now();
  std::unreachable();  // the override does not return either, but a virtual call does not say so
}
bridge::ResourceTable& ApplicationHandle::resources() const { return app_->resources(); }
bridge::ResourceTable* ApplicationHandle::window_resources(std::string_view label) const {
  return app_->window_resources(label);
}
bridge::ResourceTable* ApplicationHandle::webview_resources(std::string_view label) const {
  return app_->webview_resources(label);
}
std::string ApplicationHandle::next_status_item_id() const { return app_->next_status_item_id(); }
std::uint32_t ApplicationHandle::add_status_item(std::unique_ptr<platform::StatusItem> item) const {
  return app_->add_status_item(std::move(item));
}
std::optional<std::uint32_t> ApplicationHandle::status_item_rid(std::string_view id) const {
  return app_->status_item_rid(id);
}
bool ApplicationHandle::remove_status_item(std::string_view id) const { return app_->remove_status_item(id); }
void ApplicationHandle::on_menu_event(MenuEventHandler handler) const { app_->add_menu_event_handler(std::move(handler)); }
const CommandSets& ApplicationHandle::command_sets() const { return app_->command_sets(); }
const std::string& ApplicationHandle::invoke_key() const { return app_->invoke_key(); }
std::uint64_t ApplicationHandle::page_generation(std::string_view webview) const {
  return app_->page_generation(webview);
}
// manage<T>() passes typeid(T) as the key and state<T>() asks with the same one, which is what
// makes the static cast back from shared_ptr<void> valid.
void ApplicationHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  app_->put_state(type, std::move(value));
}
std::shared_ptr<void> ApplicationHandle::get_state(std::type_index type) const { return app_->get_state(type); }

bool ApplicationHandle::run_or_post(platform::Task task) const {
  // A task run here has finished when true is returned; a queued one may not even have started.
  if (on_main_thread()) {
    task();
    return true;
  }
  return post(std::move(task));
}

bool ApplicationHandle::run_on_main(const std::function<void()>& task) const {
  struct Done {
    std::mutex mutex;
    std::condition_variable signal;
    bool finished = false;
  };
  // Shared with the queued task, because the waiter can wake and return while the main thread is
  // still releasing the mutex; a Done on this stack could be gone by then. The caller's task is
  // captured by reference, since this call stays blocked until it has run.
  auto done = std::make_shared<Done>();
  bool started = run_or_post([&task, done] {
    task();
    // Taken after task() has run, so the lock covers only the flag and the signal.
    std::lock_guard lock(done->mutex);
    done->finished = true;
    done->signal.notify_one();
  });
  // A refused task will never set finished, so waiting for it would not end.
  if (!started) return false;
  std::unique_lock lock(done->mutex);
  // When called on the main thread, finished is already true and the wait returns at once;
  // otherwise the predicate also absorbs spurious wake-ups.
  done->signal.wait(lock, [&] { return done->finished; });
  return true;
}

}  // namespace trelmark
