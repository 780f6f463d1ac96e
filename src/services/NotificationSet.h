// The "notification" command set: native notifications for the page, with the page's Notification replaced.
#pragma once

#include <string>

#include "bridge/CommandSet.h"

namespace trelmark::services {

// notify, request_permission and is_permission_granted; the set's other names are not handled here.
class NotificationSet final : public bridge::CommandSet {
 public:
  NotificationSet();
  std::string_view name() const override { return "notification"; }
  bool dispatch(bridge::Invocation& call) override;
  std::optional<std::string_view> page_script() const override { return script_; }

 private:
  std::string script_;
};

}  // namespace trelmark::services
