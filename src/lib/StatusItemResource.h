// A status-bar icon as an object in the application's resource table.
#pragma once

#include <memory>
#include <mutex>

#include "bridge/ResourceTable.h"
#include "platform/StatusItem.h"

namespace trelmark {

class StatusItemResource final : public bridge::Resource {
 public:
  explicit StatusItemResource(std::unique_ptr<platform::StatusItem> item) : item_(std::move(item)) {}
  std::string_view type_name() const override { return "TrayIcon"; }
  // Removes the icon from the status bar.
  void close() override {
    std::lock_guard lock(mutex_);
    item_.reset();
  }
  platform::StatusItem* item() {
    std::lock_guard lock(mutex_);
    return item_.get();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::StatusItem> item_;
};

}  // namespace trelmark
