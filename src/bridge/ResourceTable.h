// Native objects handed to the page, by random 32-bit id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/MainThread.h"
#include "base/Result.h"

namespace trelmark::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view type_name() const = 0;
  // Releases what the object holds; called once, when its id is closed or its table goes away.
  virtual void close() {}
};

using ResourceId = std::uint32_t;

std::string invalid_resource_message(ResourceId rid);

// Main thread only: what the page holds is made, used and released there.
class ResourceTable {
 public:
  ResourceTable() = default;
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;
  ~ResourceTable() { clear(); }

  ResourceId add(std::shared_ptr<Resource> resource);

  // The object under `rid` if it is a T; otherwise "The resource id {rid} is invalid.".
  template <typename T>
  Result<std::shared_ptr<T>> get(ResourceId rid) const {
    MAIN_THREAD_ONLY();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it != entries_.end()) {
      if (auto typed = std::dynamic_pointer_cast<T>(it->second)) return typed;
    }
    return fail(invalid_resource_message(rid));
  }

  // Removes the object and closes it.
  Result<void> close(ResourceId rid);
  // Removes the object without closing it, e.g. to hand it to a consumer.
  std::shared_ptr<Resource> take(ResourceId rid);
  bool contains(ResourceId rid) const;
  std::size_t size() const;
  // Closes and drops every object.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
};

}  // namespace trelmark::bridge
