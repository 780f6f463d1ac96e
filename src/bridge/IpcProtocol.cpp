// The bridge's wire formats: reading a call from a scheme request or a posted message, and writing answers.
#include "bridge/IpcProtocol.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "PageNames.h"
#include "base/Ascii.h"
#include "base/DecimalText.h"
#include "base/HttpText.h"
#include "base/JsonDecoding.h"
#include "base/JsonText.h"
#include "bridge/CallerUrl.h"
#include "url/PercentEncoding.h"

namespace trelmark::bridge {

namespace {

using platform::HttpHeaders;
using platform::SchemeResponse;

// Reads page calls into InvokeRequest values and writes InvokeResponse values in the form each
// transport needs. A scheme request passes through read_scheme_request and read_post, and
// scheme_answer or scheme_failure writes its answer. A posted message passes through read_message,
// which parses the text with parse_message and picks the fields with read_message_object;
// callback_expression or callback_reply then writes its answer. Both readers stop at the first
// field that fails and hand its text back, so the order of the checks decides which message the
// page sees.
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kBytes = "application/octet-stream";
constexpr std::size_t kPlainCallbackLimit = 10240;
constexpr std::size_t kWrappedCallbackLimit = 1073741821;

// The status header has to be exposed because a page on another origin cannot read it otherwise,
// and scheme_answer tells success from failure by that header alone.
void add_cors(HttpHeaders& headers) {
  headers.push_back({"Access-Control-Allow-Origin", "*"});
  headers.push_back({"Access-Control-Expose-Headers", std::string(names::RESPONSE_STATUS_HEADER)});
}

bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The essence ("type/subtype", lower case) of a media type, or empty when it does not parse.
std::string media_type_essence(std::string_view text) {
  while (!text.empty() && is_http_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_http_space(text.back())) text.remove_suffix(1);
  // For example, " Application/JSON ; charset=utf-8" is trimmed, split at the slash, cut at the
  // semicolon and trimmed again, which gives "application/json".
  auto slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  std::string_view type = text.substr(0, slash);
  std::string_view subtype = text.substr(slash + 1);
  subtype = subtype.substr(0, subtype.find(';'));
  while (!subtype.empty() && is_http_space(subtype.back())) subtype.remove_suffix(1);
  if (subtype.empty()) return {};
  if (!std::ranges::all_of(type, http::is_token_char) || !std::ranges::all_of(subtype, http::is_token_char)) return {};
  std::string essence(type);
  essence += '/';
  essence += subtype;
  return ascii::lower(essence);
}

// The command name: the URL's path without its leading "/" (and without query or fragment), percent-decoded
// (invalid UTF-8 replaced). The web view hands over "ipc://localhost/<name>", so the path starts at the first
// "/" after the authority.
std::string command_from_uri(std::string_view uri) {
  // A URI without "://" or without a slash after the authority gives an empty command name here,
  // not a failure.
  auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? std::string_view() : uri.substr(scheme_end + 3);
  auto path_start = rest.find('/');
  std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start + 1);
  path = path.substr(0, path.find_first_of("?#"));
  return url::percent_decode_utf8_lossy(path);
}

// A value that is not visible ASCII (tab allowed) is not text to the bridge.
bool is_header_text(std::string_view value) { return std::ranges::all_of(value, http::is_field_value_char); }

// A header that must be present and text: its value, or the failure message.
Result<std::string> text_header(const HttpHeaders& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (!value) return fail("missing " + std::string(name) + " header");
  if (!is_header_text(*value)) return fail(std::string(name) + " header value must be a string");
  // Returned as a copy, so it stays valid after read_post moves the header list away.
  return *value;
}

Result<CallbackId> callback_header(const HttpHeaders& headers, std::string_view name) {
  auto text = text_header(headers, name);
  if (!text) return std::unexpected(text.error());
  const auto id = parse_decimal_u32(*text);
  if (!id) return fail(std::string(name) + " header value must be a numeric string");
  return *id;
}

// Moves the body and headers out of `request`, so the caller must not use them after a success.
Result<InvokeRequest> read_post(platform::SchemeRequest& request) {
  InvokeRequest call;
  call.cmd = command_from_uri(request.uri);

  // A missing Content-Type, or one that is not text, leaves the call as raw bytes; one that is
  // text but does not parse is refused.
  std::string content_type(kBytes);
  if (const std::string* value = find_header(request.headers, "Content-Type"); value && is_header_text(*value)) {
    content_type = media_type_essence(*value);
    if (content_type.empty()) return fail("unknown content type");
  }

  auto key = text_header(request.headers, names::INVOKE_KEY_HEADER);
  if (!key) return std::unexpected(key.error());
  call.invoke_key = std::move(*key);

  const std::string* origin = find_header(request.headers, "Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_header_text(*origin)) return fail("Origin header value must be a string");
  auto origin_url = parse_caller_url(*origin);
  if (!origin_url) return fail("Origin header is not a valid URL");
  call.url = std::move(*origin_url);

  auto callback = callback_header(request.headers, names::CALLBACK_HEADER);
  if (!callback) return std::unexpected(callback.error());
  call.callback = *callback;
  auto error = callback_header(request.headers, names::ERROR_HEADER);
  if (!error) return std::unexpected(error.error());
  call.error = *error;

  // The body is looked at last, so a large JSON text is not parsed for a call whose headers
  // already fail.
  if (content_type == kBytes) {
    call.body = RawBytes{std::move(request.body)};
  } else if (content_type == kJson) {
    // An empty text is not valid JSON, so a call without arguments is read as {} instead of
    // failing.
    if (request.body.empty()) {
      call.body = Json::object();
    } else {
      auto body = parse_json(request.body);
      if (!body) return std::unexpected(body.error());
      call.body = std::move(*body);
    }
  } else {
    return fail("content type " + content_type + " is not implemented");
  }
  // Moved after the last lookup, because find_header returns pointers into this list.
  call.headers = std::move(request.headers);
  return call;
}

bool is_header_name(std::string_view name) { return !name.empty() && std::ranges::all_of(name, http::is_token_char); }

// Wider than is_header_text: bytes from 0x80 up pass, as does an empty value. Reading them as
// unsigned matters, since as negative chars they would count as below 0x20 and be refused.
bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// A required member of the message object.
Result<Json*> member(Json& object, std::string_view name) {
  // The result points into `object` and holds only while that member stays in place.
  auto it = object.find(name);
  if (it == object.end()) return fail("missing field `" + std::string(name) + "`");
  return &*it;
}

// Takes the message by mutable reference because the payload is moved out of it. The call's url
// stays unset; handle_ipc_message fills it in.
Result<InvokeRequest> read_message_object(Json& message) {
  if (!message.is_object()) return invalid_type(message, "a message object");
  InvokeRequest call;

  auto cmd = member(message, "cmd");
  if (!cmd) return std::unexpected(cmd.error());
  auto cmd_text = decode<std::string>(**cmd);
  if (!cmd_text) return std::unexpected(cmd_text.error());
  call.cmd = std::move(*cmd_text);

  // Each name is paired with the address of its field, so one loop checks and stores both ids,
  // `callback` first.
  for (auto [name, target] : {std::pair{"callback", &call.callback}, std::pair{"error", &call.error}}) {
    auto value = member(message, name);
    if (!value) return std::unexpected(value.error());
    auto id = decode<CallbackId>(**value);
    if (!id) return std::unexpected(id.error());
    *target = *id;
  }

  // Options that are absent or null mean none, and the same goes for the headers inside them; any
  // other type that is not an object fails the call.
  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object()) return invalid_type(*options, "an options object");
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return invalid_type(*headers, "a map of headers");
      for (const auto& [name, value] : headers->items()) {
        auto text = decode<std::string>(value);
        if (!text) return std::unexpected(text.error());
        if (!is_header_name(name) || !is_header_value(*text)) {
          return fail("invalid header `" + name + "` `" + *text + "`");
        }
        // The JSON object hands out its names in sorted order, not as sent. Names that differ only
        // in case are all kept, and find_header then returns the first: "X-A" comes before "x-a".
        call.headers.push_back({name, *text});
      }
    }
    // Only the type is checked: a value that is not a boolean fails the call, while true and false
    // read the same.
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_null()) {
      if (auto flag = decode<bool>(*blocked); !flag) return std::unexpected(flag.error());
    }
  }

  auto payload = member(message, "payload");
  if (!payload) return std::unexpected(payload.error());
  // Moved, not copied, since a payload can hold a very large array. The member stays in the
  // message as null, so the key lookup below still works.
  call.body = std::move(**payload);

  auto key = member(message, names::INVOKE_KEY_MEMBER);
  if (!key) return std::unexpected(key.error());
  auto key_text = decode<std::string>(**key);
  if (!key_text) return std::unexpected(key_text.error());
  call.invoke_key = std::move(*key_text);
  return call;
}

// A list of byte values as JSON writes them ("0,17,255"), holding `commas` commas, or nothing when the text is
// anything else.
std::optional<Json> byte_values(std::string_view list, std::size_t commas) {
  Json array = Json::array();
  if (list.empty()) return array;
  auto& values = array.get_ref<Json::array_t&>();
  // One more value than commas: "0,17,255" has two commas and reserves three places, so the array
  // does not regrow while it fills.
  values.reserve(commas + 1);
  std::size_t at = 0;
  while (true) {
    const std::size_t first = at;
    // At most three digits are taken, so the value cannot overflow. In "1234" the loop stops after
    // 123, and the 4 is then refused because it is not a comma.
    unsigned value = 0;
    while (at < list.size() && ascii::is_digit(list[at]) && at - first < 3) value = value * 10 + (list[at++] - '0');
    const std::size_t digits = at - first;
    // No digits covers ",1", "1,,2" and a trailing comma. A leading zero, as in "07", is not a
    // JSON number, so the library has to report it.
    if (digits == 0 || value > 255 || (digits > 1 && list[first] == '0')) return std::nullopt;
    // The unsigned type is the one the library itself gives to non-negative integers, so later
    // type checks see no difference.
    values.emplace_back(static_cast<std::uint64_t>(value));
    if (at == list.size()) return array;
    if (list[at++] != ',') return std::nullopt;
  }
}

// The page transport writes a byte payload as the message's last member, `,"payload":[` digits and commas `]}`.
// That tail is read here and the rest by the JSON library, whose lexer and element-by-element growth would take
// most of a large upload's time. The result is the library's for the whole text: an array value cannot change
// whether the text around it parses, and the last of repeated members is the one kept either way. Any other text,
// or a list that is not plain byte values, is the library's alone (with its own error messages).
Result<Json> parse_message(std::string_view text) {
  constexpr std::string_view kTail = ",\"payload\":[";
  if (text.ends_with("]}")) {
    std::size_t start = text.size() - 2;
    std::size_t commas = 0;
    // Walks back from the closing bracket to the first character that is neither digit nor comma,
    // counting commas for the reserve on the way. `start` ends at the first character of the list.
    for (; start > 0 && (ascii::is_digit(text[start - 1]) || text[start - 1] == ','); --start) {
      commas += text[start - 1] == ',';
    }
    if (text.substr(0, start).ends_with(kTail)) {
      if (auto payload = byte_values(text.substr(start, text.size() - 2 - start), commas)) {
        // Drops the opening bracket too and puts null in the list's place:
        // {"cmd":"x","payload":[1,2]} is parsed as {"cmd":"x","payload":null}, and the array then
        // replaces the null.
        std::string rest(text.substr(0, start - 1));
        rest += "null}";
        if (auto message = parse_json(rest); message && message->is_object()) {
          (*message)["payload"] = std::move(*payload);
          return message;
        }
      }
    }
  }
  return parse_json(text);
}

}  // namespace

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& header : headers) {
    // The lengths are compared first, so a mere prefix does not match and strncasecmp does not
    // read past the end of `name`, which need not be null-terminated.
    if (header.name.size() == name.size() && strncasecmp(header.name.data(), name.data(), name.size()) == 0) {
      return &header.value;
    }
  }
  return nullptr;
}

std::string bytes_as_json_array(std::string_view bytes) {
  std::string out;
  // A byte takes at most three digits and a comma, and the brackets take two more, so the text
  // fits without regrowing.
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  char buffer[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    // The cast keeps byte 0xFF at 255 instead of -1. Three digits always fit the buffer, so the
    // error needs no check.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned char>(bytes[i]));
    out.append(buffer, end);
  }
  out += ']';
  return out;
}

const std::string& bridge_object_expression() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string expression = "window['" + std::string(names::BRIDGE_OBJECT) + "']";
  return expression;
}

std::variant<InvokeRequest, SchemeResponse> read_scheme_request(platform::SchemeRequest request) {
  if (request.method == "OPTIONS") {
    // A browser sends this preflight before a cross-origin POST with custom headers, and holds the
    // POST back unless the answer allows them.
    SchemeResponse preflight;
    add_cors(preflight.headers);
    preflight.headers.push_back({"Access-Control-Allow-Headers", "*"});
    return preflight;
  }
  if (request.method != "POST") {
    SchemeResponse refused = scheme_failure(405, "only POST and OPTIONS are allowed");
    return refused;
  }
  // A part of a body is no payload: the command must not take it for the whole.
  if (request.body_error) return scheme_failure(500, "failed to read the request body: " + *request.body_error);
  auto call = read_post(request);
  if (!call) return scheme_failure(500, call.error().text);
  return std::move(*call);
}

SchemeResponse scheme_failure(int status, std::string message) {
  SchemeResponse response;
  response.status = status;
  response.content_type = "text/plain";
  response.body = std::move(message);
  // Without these headers a page on another origin could not read the failure text.
  add_cors(response.headers);
  return response;
}

SchemeResponse scheme_answer(InvokeResponse response) {
  SchemeResponse answer;
  answer.headers.push_back({std::string(names::RESPONSE_STATUS_HEADER), response.ok ? "ok" : "error"});
  add_cors(answer.headers);
  if (!response.ok) {
    answer.content_type = kJson;
    answer.body = to_json_text(response.error);
  } else {
    // A successful JSON body is already text and goes out as it is; only the error above still has
    // to be serialized.
    answer.content_type = response.body.kind == ResponseBody::Kind::Binary ? kBytes : kJson;
    answer.body = std::move(response.body.data);
  }
  return answer;
}

Result<InvokeRequest> read_message(std::string_view text) {
  auto message = parse_message(text);
  // Parse errors and field errors meet here, so both get the same prefix below.
  auto call = message ? read_message_object(*message) : std::unexpected(message.error());
  if (!call) return fail("JSON error: " + call.error().text);
  return call;
}

std::string callback_value(std::string json_text) {
  // Strings, numbers and other plain values stay as they are at any length, and so does an object
  // or array of exactly 10240 bytes.
  if (json_text.size() <= kPlainCallbackLimit || (json_text[0] != '{' && json_text[0] != '[')) return json_text;
  std::string wrapped = "JSON.parse('";
  wrapped.reserve(json_text.size() + json_text.size() / 8 + 16);
  for (char c : json_text) {
    // Escaping makes the literal evaluate back to the same JSON text. Without it, \n inside a JSON
    // string would become a real line break, which JSON.parse rejects.
    if (c == '\\' || c == '\'') wrapped += '\\';
    wrapped += c;
  }
  wrapped += "')";
  // The limit applies to the finished text, escapes included; beyond it the JSON goes out
  // unwrapped.
  return wrapped.size() > kWrappedCallbackLimit ? json_text : wrapped;
}

// `value_js` is pasted in unescaped, so it must already be a complete JavaScript expression.
std::string run_callback(CallbackId id, std::string_view value_js) {
  std::string script = bridge_object_expression();
  script += ".runCallback(";
  script += std::to_string(id);
  script += ", ";
  script += value_js;
  script += ")";
  return script;
}

// The caller picks the id: it must be the call's `callback` id for a success and its `error` id
// for a failure, since only the value is chosen here.
std::string callback_expression(CallbackId id, const InvokeResponse& response) {
  if (!response.ok) return run_callback(id, callback_value(to_json_text(response.error)));
  if (response.body.kind == ResponseBody::Kind::Binary) {
    return run_callback(id, callback_value(bytes_as_json_array(response.body.data)));
  }
  return run_callback(id, callback_value(response.body.data));
}

// The reply is JSON and not script, so callback_value is not used. Bytes 1 and 255 for id 7 give
// [7,[1,255]].
std::string callback_reply(CallbackId id, const InvokeResponse& response) {
  std::string reply = "[" + std::to_string(id) + ",";
  if (!response.ok) {
    reply += to_json_text(response.error);
  } else if (response.body.kind == ResponseBody::Kind::Binary) {
    reply += bytes_as_json_array(response.body.data);
  } else {
    reply += response.body.data;
  }
  reply += ']';
  return reply;
}

}  // namespace trelmark::bridge
