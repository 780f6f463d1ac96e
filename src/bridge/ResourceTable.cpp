// Native objects handed to the page, by random 32-bit id.
#include "bridge/ResourceTable.h"

#include <vector>

#include "base/Random.h"

namespace trelmark::bridge {

std::string invalid_resource_message(ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  MAIN_THREAD_ONLY();
  std::lock_guard lock(mutex_);
  // Drawn again while the id is in use, so a live entry is never replaced. The lock spans both the
  // check and the insertion.
  ResourceId rid = random_u32();
  while (entries_.contains(rid)) rid = random_u32();
  entries_.emplace(rid, std::move(resource));
  return rid;
}

Result<void> ResourceTable::close(ResourceId rid) {
  MAIN_THREAD_ONLY();
  // take() releases the lock before close() runs, so the object may use this table while closing.
  // The entry is already gone by then, so a second close of the same id fails instead of closing
  // twice.
  auto resource = take(rid);
  if (!resource) return fail(invalid_resource_message(rid));
  resource->close();
  return {};
}

std::shared_ptr<Resource> ResourceTable::take(ResourceId rid) {
  MAIN_THREAD_ONLY();
  std::lock_guard lock(mutex_);
  // An unknown id yields an empty node, which becomes a null pointer.
  auto node = entries_.extract(rid);
  return node ? std::move(node.mapped()) : nullptr;
}

bool ResourceTable::contains(ResourceId rid) const {
  MAIN_THREAD_ONLY();
  std::lock_guard lock(mutex_);
  return entries_.contains(rid);
}

std::size_t ResourceTable::size() const {
  MAIN_THREAD_ONLY();
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ResourceTable::clear() {
  MAIN_THREAD_ONLY();
  // Once swapped, the table is already empty while the objects close, so none of them can be
  // reached again by its id.
  std::map<ResourceId, std::shared_ptr<Resource>> entries;
  {
    std::lock_guard lock(mutex_);
    entries.swap(entries_);
  }
  // Close outside the lock: closing may release objects that reach back into tables.
  for (auto& [rid, resource] : entries) resource->close();
}

}  // namespace trelmark::bridge
