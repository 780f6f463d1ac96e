// One page call as the native side sees it, and its answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/CallerUrl.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

using Json = nlohmann::json;
using CallbackId = std::uint32_t;

// Raw bytes, as opposed to a JSON value.
struct RawBytes {
  std::string bytes;
};

using InvokePayload = std::variant<Json, RawBytes>;

struct InvokeRequest {
  std::string cmd;
  CallbackId callback = 0;
  CallbackId error = 0;
  CallerUrl url;  // the calling page's URL (primary transport: its Origin); none when the call carried none
  InvokePayload body;
  platform::HttpHeaders headers;
  std::string invoke_key;

  InvokeRequest() = default;
  InvokeRequest(InvokeRequest&&) = default;
  InvokeRequest& operator=(InvokeRequest&&) = default;
  InvokeRequest(const InvokeRequest&) = default;
  InvokeRequest& operator=(const InvokeRequest&) = default;
  // The JSON library frees an array by first moving every element onto a stack of its own: for a byte payload of
  // a million numbers that takes longer than reading it did. Its elements are freed in place first.
  ~InvokeRequest() {
    if (auto* json = std::get_if<Json>(&body); json && json->is_array()) json->get_ref<Json::array_t&>().clear();
  }
};

// A successful result: JSON text, or raw bytes.
struct ResponseBody {
  enum class Kind { JsonText, Binary };
  Kind kind = Kind::JsonText;
  std::string data;

  // Invalid UTF-8 inside strings (a file name, say) is written as U+FFFD instead of failing.
  static ResponseBody json(const Json& value) {
    return {Kind::JsonText, value.dump(-1, ' ', false, Json::error_handler_t::replace)};
  }
  static ResponseBody raw(std::string bytes) { return {Kind::Binary, std::move(bytes)}; }
};

struct InvokeResponse {
  bool ok = true;
  ResponseBody body;  // when ok
  Json error;         // when not ok

  static InvokeResponse success(ResponseBody body) { return {true, std::move(body), nullptr}; }
  static InvokeResponse failure(Json error) { return {false, {}, std::move(error)}; }
};

}  // namespace trelmark::bridge
