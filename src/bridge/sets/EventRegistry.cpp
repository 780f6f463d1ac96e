// The application's event listeners: the pages' and the system's own, with the one event-id counter they share.
#include "bridge/sets/EventRegistry.h"

#include <algorithm>

namespace trelmark::bridge {

// Keeps page listeners and native listeners in two stores, each behind its own mutex, and picks
// the recipients of an emission with a TargetFilter. For pages it only hands out ids, and running
// scripts is left to the caller; native handlers are called here, one emission at a time. A filter
// made by to_target owns its copy of the emission's target, so it can wait in the queue after the
// emitting call has returned.
TargetFilter to_target(EventTarget emission) {
  return [emission = std::move(emission)](const EventTarget& listener) { return receives(listener, emission); };
}

TargetFilter to_everyone() {
  return [](const EventTarget&) { return true; };
}

void EventRegistry::add_page(const std::string& webview, const std::string& event, EventTarget target, EventId id) {
  std::lock_guard lock(page_mutex_);
  page_[webview][event].push_back({std::move(target), id});
}

void EventRegistry::forget_webview(const std::string& webview) {
  std::lock_guard lock(page_mutex_);
  page_.erase(webview);
}

// An id is unique across web views because they share one counter, so searching each of them
// removes at most the one listener.
void EventRegistry::remove_page(const std::string& event, EventId id) {
  std::lock_guard lock(page_mutex_);
  for (auto& [webview, events] : page_) {
    auto it = events.find(event);
    if (it == events.end()) continue;
    std::erase_if(it->second, [id](const PageEntry& entry) { return entry.id == id; });
    // Only the event's own entry is erased, never the web view's, so the loop's iterator over
    // page_ stays valid.
    if (it->second.empty()) events.erase(it);
  }
}

std::vector<EventId> EventRegistry::page_ids(const std::string& webview, const std::string& event,
                                             const TargetFilter& filter) const {
  std::vector<EventId> ids;
  std::lock_guard lock(page_mutex_);
  auto view = page_.find(webview);
  if (view == page_.end()) return ids;
  auto entries = view->second.find(event);
  if (entries == view->second.end()) return ids;
  for (const auto& entry : entries->second) {
    if (filter(entry.target)) ids.push_back(entry.id);
  }
  return ids;
}

std::map<std::string, std::vector<EventId>> EventRegistry::page_recipients(const std::string& event,
                                                                           const TargetFilter& filter) const {
  std::map<std::string, std::vector<EventId>> recipients;
  std::vector<std::string> webviews;
  {
    // The labels are copied first because page_ids takes page_mutex_ itself, and locking a
    // std::mutex twice on one thread is not allowed. A web view forgotten between the two steps
    // gives no ids and is left out.
    std::lock_guard lock(page_mutex_);
    for (const auto& [webview, events] : page_) webviews.push_back(webview);
  }
  for (const auto& webview : webviews) {
    auto ids = page_ids(webview, event, filter);
    if (!ids.empty()) recipients.emplace(webview, std::move(ids));
  }
  return recipients;
}

EventId EventRegistry::add_native(const std::string& event, EventTarget target, NativeHandler handler) {
  EventId id = next_id();
  std::lock_guard lock(native_mutex_);
  // The handler is held by shared_ptr so that emit_native can keep it alive after its entry is
  // removed.
  native_[event].push_back({std::move(target), id, std::make_shared<NativeHandler>(std::move(handler))});
  return id;
}

void EventRegistry::remove_native(const std::string& event, EventId id) {
  std::lock_guard lock(native_mutex_);
  auto it = native_.find(event);
  if (it == native_.end()) return;
  std::erase_if(it->second, [id](const NativeEntry& entry) { return entry.id == id; });
}

void EventRegistry::emit_native(const std::string& event, const Json& payload, const TargetFilter& filter) {
  Pending next{event, payload, filter};
  {
    std::lock_guard lock(native_mutex_);
    if (delivering_) {
      // Whoever set delivering_ empties the queue, so a nested emission returns at once and its
      // handlers run later, in the order queued.
      queued_.push_back(std::move(next));
      return;
    }
    delivering_ = true;
  }
  for (;;) {
    // The handlers are called without the lock, so that they may listen, unlisten and emit.
    std::vector<std::pair<EventId, std::shared_ptr<NativeHandler>>> handlers;
    {
      std::lock_guard lock(native_mutex_);
      if (auto it = native_.find(next.event); it != native_.end()) {
        // The matching handlers are gathered before any is called. One added during this round
        // waits for the next emission, and one removed during it is still called.
        for (const auto& entry : it->second) {
          if (next.filter(entry.target)) handlers.emplace_back(entry.id, entry.handler);
        }
      }
    }
    for (const auto& [id, handler] : handlers) (*handler)(Json{{"event", next.event}, {"id", id}, {"payload", next.payload}});
    std::lock_guard lock(native_mutex_);
    // The queue check and the clearing of delivering_ share one lock. An emission from another
    // thread therefore either is seen here or finds the flag cleared and delivers itself.
    if (queued_.empty()) {
      delivering_ = false;
      return;
    }
    next = std::move(queued_.front());
    queued_.pop_front();
  }
}

}  // namespace trelmark::bridge
