// A channel over which a command streams messages to the page, in order, ending with an end marker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/ApplicationHandle.h"
#include "bridge/Invoke.h"

namespace trelmark::bridge {

// The full name the page calls the channel-data fetch by: "plugin:" + the reserved set + "|" + the command.
const std::string& channel_fetch_call();

// Bodies of channel messages too large to evaluate directly, until the page fetches them by data id.
class ChannelDataQueue {
 public:
  std::uint32_t put(ResponseBody body);
  std::optional<ResponseBody> take(std::uint32_t id);

 private:
  std::mutex mutex_;
  std::uint32_t next_id_ = 0;  // counts every body put, from 0, wrapping around
  std::map<std::uint32_t, ResponseBody> entries_;
};

// Copies share one message counter; when the last copy goes away the page gets the end marker.
class PageChannel {
 public:
  // From a command argument: a string "__CHANNEL__:<decimal u32 id>".
  static Result<PageChannel> from_argument(const ApplicationHandle& app, const std::string& webview_label,
                                           const Json& value);
  PageChannel(ApplicationHandle app, std::string webview_label, CallbackId id);

  CallbackId id() const;
  // Sends one message (any thread): small ones are evaluated in the page, larger ones fetched by the page.
  void send(ResponseBody body) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace trelmark::bridge
