// The bridge's wire formats: reading a call from a scheme request or a posted message, and writing answers.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "bridge/Invoke.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

// A request on the ipc scheme: an OPTIONS or unknown method is answered at once; a POST that cannot be read
// (its body included) is answered with status 500 and the message; otherwise the call.
std::variant<InvokeRequest, platform::SchemeResponse> read_scheme_request(platform::SchemeRequest request);

// Status 500, text/plain, with the CORS headers: for requests that could not be read or reached no web view.
platform::SchemeResponse scheme_failure(int status, std::string message);

// The answer to a dispatched call on the ipc scheme (status 200).
platform::SchemeResponse scheme_answer(InvokeResponse response);

// A message posted to the ipc message handler (its caller's URL is the caller's to set). The failure text is what
// the page console reports ("JSON error: ...").
Result<InvokeRequest> read_message(std::string_view text);

// The script that hands an answer to the page's callback `id` (see callback_value for the value's form).
std::string callback_expression(CallbackId id, const InvokeResponse& response);

// The same answer as the reply to the posted message: the JSON text [id, value], which the page's transport
// hands to its callback `id` just as callback_expression would (the value as JSON text, raw bytes as an array of
// their values).
std::string callback_reply(CallbackId id, const InvokeResponse& response);

// The value of the first header named `name`, compared without regard to case; null when there is none.
const std::string* find_header(const platform::HttpHeaders& headers, std::string_view name);

// Bytes as a JSON array of their values: "[1,255]".
std::string bytes_as_json_array(std::string_view bytes);

// The page bridge object as a script expression: window['<bridge object>'].
const std::string& bridge_object_expression();

// The call of the page bridge's runCallback with `id` and a value written as JavaScript.
std::string run_callback(CallbackId id, std::string_view value_js);

// A JSON text as a JavaScript value: texts over 10240 bytes that start with { or [ become JSON.parse of a
// single-quoted literal, which the engine reads faster than an object literal.
std::string callback_value(std::string json_text);

}  // namespace trelmark::bridge
