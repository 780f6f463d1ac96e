// The application's event listeners: the pages' (by web view, then event name) and the system's own, with the one
// event-id counter they share.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/sets/EventTarget.h"

namespace trelmark::bridge {

using EventId = std::uint32_t;

// Which listener targets an emission reaches.
using TargetFilter = std::function<bool(const EventTarget& listener)>;
TargetFilter to_target(EventTarget emission);
TargetFilter to_everyone();

// A native handler gets the event data as the page would: {"event", "id", "payload"}.
using NativeHandler = std::function<void(const Json& event)>;

class EventRegistry {
 public:
  // From 0, one more for every listener, page or native.
  EventId next_id() { return next_id_.fetch_add(1); }

  void add_page(const std::string& webview, const std::string& event, EventTarget target, EventId id);
  // Forgets every listener of a web view that is gone.
  void forget_webview(const std::string& webview);
  // Forgets the listener with this name and id, whatever web view made it.
  void remove_page(const std::string& event, EventId id);
  // The ids of `webview`'s listeners of `event` that the filter lets through, in registration order.
  std::vector<EventId> page_ids(const std::string& webview, const std::string& event, const TargetFilter& filter) const;
  // The same for every web view that has any.
  std::map<std::string, std::vector<EventId>> page_recipients(const std::string& event,
                                                              const TargetFilter& filter) const;

  EventId add_native(const std::string& event, EventTarget target, NativeHandler handler);
  void remove_native(const std::string& event, EventId id);
  // Calls the native listeners that the filter lets through, in turn. Called from inside a native handler (or
  // while another thread delivers), the emission waits in a queue and is delivered when the current one ends.
  void emit_native(const std::string& event, const Json& payload, const TargetFilter& filter);

 private:
  struct PageEntry {
    EventTarget target;
    EventId id;
  };
  struct NativeEntry {
    EventTarget target;
    EventId id;
    std::shared_ptr<NativeHandler> handler;
  };
  struct Pending {
    std::string event;
    Json payload;
    TargetFilter filter;
  };

  std::atomic<EventId> next_id_{0};

  mutable std::mutex page_mutex_;
  std::map<std::string, std::map<std::string, std::vector<PageEntry>>> page_;  // web view → name → entries

  std::mutex native_mutex_;
  std::map<std::string, std::vector<NativeEntry>> native_;
  bool delivering_ = false;
  std::deque<Pending> queued_;
};

}  // namespace trelmark::bridge
