// The bridge's own command sets: the channel-data fetch (in a reserved set) and resource closing.
#include "bridge/sets/BridgeSets.h"

#include "PageNames.h"
#include "base/DecimalText.h"
#include "bridge/Invocation.h"
#include "bridge/IpcProtocol.h"
#include "bridge/PageChannel.h"
#include "bridge/ResourceTable.h"

namespace trelmark::bridge {

std::string_view ChannelSet::name() const { return names::CHANNEL_SET; }

Result<void> ChannelSet::initialize(const ApplicationHandle& app, const nlohmann::json&) {
  // Must happen before the first fetch: dispatch uses the stored queue without checking that it
  // exists.
  app.manage(std::make_shared<ChannelDataQueue>());
  return {};
}

bool ChannelSet::dispatch(Invocation& call) {
  // False means the command is not this set's; every path below returns true, rejections included,
  // because the call has then been answered.
  if (call.command() != names::CHANNEL_FETCH_COMMAND) return false;
  const std::string* header = find_header(call.request().headers, names::CHANNEL_ID_HEADER);
  // A missing header and one that is not a decimal 32-bit number both end as nullopt, and so get
  // the same rejection.
  const auto id = header ? parse_decimal_u32(*header) : std::nullopt;
  if (!id) {
    call.reject("missing channel id header");
    return true;
  }
  auto body = call.app().state<ChannelDataQueue>()->take(*id);
  if (!body) {
    call.reject("data not found");
    return true;
  }
  call.resolve_body(std::move(*body));
  return true;
}

bool ResourcesSet::dispatch(Invocation& call) {
  if (call.command() != "close") return false;
  auto rid = call.arg<ResourceId>("rid");
  if (!rid) {
    call.reject(rid.error().text);
    return true;
  }
  const auto& app = call.app();
  // The order matters because each table draws its ids independently, so the same number could
  // exist in two of them; the search stops at the first table that closes it.
  for (ResourceTable* table : {app.webview_resources(call.webview_label()), app.window_resources(call.window_label()),
                               &app.resources()}) {
    if (table && table->close(*rid)) {
      call.resolve(nullptr);
      return true;
    }
  }
  call.reject(invalid_resource_message(*rid));
  return true;
}

}  // namespace trelmark::bridge
