// The options of one notification as the page sends them: every member decoded, few of them shown here.
#pragma once

#include <optional>
#include <string>

#include "base/JsonDecoding.h"
#include "base/Result.h"

namespace trelmark::services {

struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> sound;
  std::optional<std::string> icon;
};

// Decodes the options object. Unknown members are ignored; a member of the wrong type fails with the decoder's
// message (members this platform does not show are checked all the same).
Result<NotificationOptions> decode_notification_options(const Json& value);

}  // namespace trelmark::services
