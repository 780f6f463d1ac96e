// The GLib main loop as the application's event loop.
#pragma once

#include <glib.h>

#include <mutex>
#include <thread>

#include "base/MainThread.h"
#include "platform/EventLoop.h"

namespace trelmark::platform::gtk {

class EventLoopGtk final : public EventLoop {
 public:
  EventLoopGtk();
  ~EventLoopGtk() override;

  int run(EventSink& sink) override;
  bool post(Task task) override;
  bool post_after(std::chrono::milliseconds delay, Task task) override;
  void quit(int code) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  EventSink* sink() const { return sink_; }
  // Runs once the loop has ended, before run() returns.
  void on_end(std::function<void()> hook) { on_end_ = std::move(hook); }

 private:
  GMainLoop* loop_;
  // The front-end is made, started and run on the one thread: the one that made the loop.
  const std::thread::id main_thread_ = std::this_thread::get_id();
  const MainThreadMark mark_;
  EventSink* sink_ = nullptr;
  std::function<void()> on_end_;
  std::mutex mutex_;
  bool ended_ = false;
  int code_ = 0;
};

}  // namespace trelmark::platform::gtk
