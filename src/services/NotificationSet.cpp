// The "notification" command set: native notifications for the page, with the page's Notification replaced.
#include "services/NotificationSet.h"

#include "bridge/PageScripts.h"
#include "config/AppContext.h"
#include "platform/Platform.h"
#include "services/CallSupport.h"
#include "services/NotificationOptions.h"

namespace trelmark::embedded {
extern const std::string_view js_notification;
}

namespace trelmark::services {
namespace {

void notify(bridge::Invocation& call) {
  auto argument = call.arg<bridge::Json>("options");
  if (!argument) return call.reject(argument.error().text);
  auto options = decode_notification_options(*argument);
  if (!options) {
    return call.reject("invalid args `options` for command `" + call.command() + "`: " + options.error().text);
  }
  platform::DesktopNotification notification{
      .title = options->title.value_or(call.app().context().config.product_name),
      .body = options->body.value_or(""),
      .sound = options->sound,
  };
  // Handed to the front-end's posting worker, which may wait for the notification service; the page never
  // learns the outcome.
  call.app().platform().post_notification(notification);
  call.resolve(nullptr);
}

}  // namespace

NotificationSet::NotificationSet()
    : script_(bridge::render_template(embedded::js_notification, {{"windows", "false"}})) {}

bool NotificationSet::dispatch(bridge::Invocation& call) {
  const std::string& command = call.command();
  if (command == "notify") {
    run_async(call, notify);
  } else if (command == "request_permission") {
    run_async(call, [](bridge::Invocation& c) { c.resolve("granted"); });
  } else if (command == "is_permission_granted") {
    run_async(call, [](bridge::Invocation& c) { c.resolve(true); });
  } else {
    return false;
  }
  return true;
}

}  // namespace trelmark::services
