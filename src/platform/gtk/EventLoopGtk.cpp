// The GLib main loop as the application's event loop.
#include "platform/gtk/EventLoopGtk.h"

#include <algorithm>
#include <memory>

namespace trelmark::platform::gtk {
namespace {

gboolean run_task(gpointer data) noexcept {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) noexcept { delete static_cast<Task*>(data); }

}  // namespace

EventLoopGtk::EventLoopGtk() : loop_(g_main_loop_new(nullptr, FALSE)) {}

EventLoopGtk::~EventLoopGtk() { g_main_loop_unref(loop_); }

int EventLoopGtk::run(EventSink& sink) {
  sink_ = &sink;
  // `ready` once the loop is turning, so that it may already post and quit.
  post([this] { sink_->ready(); });
  g_main_loop_run(loop_);
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  if (on_end_) on_end_();
  return code_;
}

bool EventLoopGtk::post(Task task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  // g_idle_add_full is safe from any thread; the default context belongs to the main thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), free_task);
  return true;
}

bool EventLoopGtk::post_after(std::chrono::milliseconds delay, Task task) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  auto interval = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
  g_timeout_add_full(G_PRIORITY_DEFAULT, interval, run_task, new Task(std::move(task)), free_task);
  return true;
}

void EventLoopGtk::quit(int code) {
  MAIN_THREAD_ONLY();
  {
    std::lock_guard lock(mutex_);
    code_ = code;
    ended_ = true;
  }
  g_main_loop_quit(loop_);
}

}  // namespace trelmark::platform::gtk
