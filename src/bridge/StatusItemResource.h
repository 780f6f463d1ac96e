// A status-bar icon as an object in the application's resource table.
#pragma once

#include <memory>

#include "bridge/ResourceTable.h"
#include "platform/StatusItem.h"

namespace trelmark {

class StatusItemResource final : public bridge::Resource {
 public:
  explicit StatusItemResource(std::unique_ptr<platform::StatusItem> item) : item_(std::move(item)) {}
  std::string_view type_name() const override { return "TrayIcon"; }
  // The icon itself, while the entry is in a table (closing takes it out first).
  platform::StatusItem& item() const { return *item_; }
  // Removes the icon from the status bar. The table calls it once, after taking the entry out.
  void close() override { item_.reset(); }

 private:
  std::unique_ptr<platform::StatusItem> item_;
};

}  // namespace trelmark
