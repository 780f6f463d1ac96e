// The bridge's wire formats without an application: reading requests and messages, writing answers.
#include <gmock/gmock.h>

#include "PageNames.h"
#include "base/JsonText.h"
#include "bridge/IpcProtocol.h"

namespace trelmark::testing {
namespace {

using bridge::InvokeRequest;
using bridge::InvokeResponse;
using platform::SchemeRequest;
using platform::SchemeResponse;
using ::testing::HasSubstr;

// Returns the value of the first header whose name matches exactly, case included. A missing
// header gives the marker "<absent>" rather than an empty string, so a test can tell "not sent"
// from "sent empty" with a plain EXPECT_EQ.
std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& h : response.headers) {
    if (h.name == name) return h.value;
  }
  return "<absent>";
}

// Builds a fresh request that reads without error, so a test can change one thing and know that
// the outcome comes from that change. The callback and error ids differ, and the error id is the
// largest 32-bit unsigned value, so a swap of the two or a narrower or signed reading shows up.
SchemeRequest good_request() {
  return {"POST",
          "ipc://localhost/plugin%3Aresources%7Cclose",
          {{"Content-Type", "application/json"},
           {std::string(names::INVOKE_KEY_HEADER), "key"},
           {"Origin", TRELMARK_TEST_SITE_ORIGIN},
           {std::string(names::CALLBACK_HEADER), "1"},
           {std::string(names::ERROR_HEADER), "4294967295"}},
          R"({"rid":7})"};
}

// Replaces a header, or only removes it when the value is nullopt. The old entry has to go first:
// pushing alone would leave two headers of one name, with the good value still in front. The
// comparison is exact, so the name must be spelled as in good_request.
void set_header(SchemeRequest& request, const std::string& name, std::optional<std::string> value) {
  std::erase_if(request.headers, [&](const auto& h) { return h.name == name; });
  if (value) request.headers.push_back({name, *value});
}

TEST(ReadSchemeRequest, ReadsACall) {
  auto read = bridge::read_scheme_request(good_request());
  ASSERT_TRUE(std::holds_alternative<InvokeRequest>(read));
  const auto& call = std::get<InvokeRequest>(read);
  // The percent-escapes %3A and %7C in the request path come back as ":" and "|".
  EXPECT_EQ(call.cmd, "plugin:resources|close");
  EXPECT_EQ(call.invoke_key, "key");
  ASSERT_TRUE(call.url);
  // The Origin header has no path; the parsed URL is written with the root path "/".
  EXPECT_EQ(call.url->href(), TRELMARK_TEST_SITE_ORIGIN "/");
  EXPECT_EQ(call.callback, 1u);
  EXPECT_EQ(call.error, 4294967295u);
  EXPECT_EQ(std::get<bridge::Json>(call.body), bridge::Json({{"rid", 7}}));
  // Headers that were read into fields of their own, such as the key and the two ids, also stay in
  // the list: five went in and five come out.
  EXPECT_EQ(call.headers.size(), 5u);
}

// A page's calls share one URL object, by which its access decisions are found again; another page's text, or a
// text that does not parse, must never come back as the object of the page before.
TEST(ReadSchemeRequest, CallsWithTheSameOriginShareOneUrl) {
  // Reads a good request with the given Origin and hands back the call's URL pointer, or null when
  // the read ended in an error response. The comparisons below are therefore about which object
  // came back, while href() checks its text.
  const auto read_origin = [](std::optional<std::string> origin) {
    SchemeRequest request = good_request();
    set_header(request, "Origin", std::move(origin));
    auto read = bridge::read_scheme_request(std::move(request));
    auto* call = std::get_if<InvokeRequest>(&read);
    return call ? call->url : nullptr;
  };
  const auto first = read_origin(TRELMARK_TEST_SITE_ORIGIN);
  ASSERT_TRUE(first);
  EXPECT_EQ(read_origin(TRELMARK_TEST_SITE_ORIGIN), first);

  const auto other = read_origin("https://other.example");
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->href(), "https://other.example/");
  EXPECT_FALSE(read_origin("not a url"));
  EXPECT_EQ(read_origin("https://other.example"), other);  // a refused text leaves the last page's object alone

  // Going back to the first page after another one must give the right text. Only href is
  // compared, not identity with first, so the reader is free to build a new object here.
  const auto again = read_origin(TRELMARK_TEST_SITE_ORIGIN);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), TRELMARK_TEST_SITE_ORIGIN "/");
}

TEST(ReadSchemeRequest, FailuresInReadingOrder) {
  // These are std::string copies so that the table can join them into expected messages with +.
  // The lambdas below capture them by reference, so they must be declared before the table and
  // outlive it.
  const std::string key(names::INVOKE_KEY_HEADER), cb(names::CALLBACK_HEADER), err(names::ERROR_HEADER);
  // Each case spoils one thing in a good request. The ids have their upper edge here: 4294967295
  // is accepted in good_request, while 4294967296 no longer counts as a numeric string.
  struct Case {
    const char* name;
    std::function<void(SchemeRequest&)> change;
    std::string message;
  } cases[] = {
      {"unparsable content type", [](auto& r) { set_header(r, "Content-Type", "json"); }, "unknown content type"},
      {"no invoke key", [&](auto& r) { set_header(r, key, std::nullopt); }, "missing " + key + " header"},
      {"invoke key not text", [&](auto& r) { set_header(r, key, "k\xc3\xa9y"); },
       key + " header value must be a string"},
      {"no origin", [](auto& r) { set_header(r, "Origin", std::nullopt); }, "missing Origin header"},
      {"origin not text", [](auto& r) { set_header(r, "Origin", "https://x\x01"); },
       "Origin header value must be a string"},
      {"origin not a url", [](auto& r) { set_header(r, "Origin", "not a url"); }, "Origin header is not a valid URL"},
      {"no callback", [&](auto& r) { set_header(r, cb, std::nullopt); }, "missing " + cb + " header"},
      {"callback not text", [&](auto& r) { set_header(r, cb, "1\x7f"); }, cb + " header value must be a string"},
      {"callback not a number", [&](auto& r) { set_header(r, cb, "-1"); }, cb + " header value must be a numeric string"},
      {"callback too large", [&](auto& r) { set_header(r, cb, "4294967296"); },
       cb + " header value must be a numeric string"},
      {"no error id", [&](auto& r) { set_header(r, err, std::nullopt); }, "missing " + err + " header"},
      {"error id not a number", [&](auto& r) { set_header(r, err, "abc"); },
       err + " header value must be a numeric string"},
      {"other media type", [](auto& r) { set_header(r, "Content-Type", "text/plain"); },
       "content type text/plain is not implemented"},
      {"body not json", [](auto& r) { r.body = "{"; }, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new request for each case; reusing one would carry the damage of earlier cases along and
    // report their message instead.
    auto request = good_request();
    c.change(request);
    auto read = bridge::read_scheme_request(request);
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(read));
    const auto& response = std::get<SchemeResponse>(read);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.content_type, "text/plain");
    // A substring is enough because a message may say more than the table does, as with the JSON
    // parser's "parse error".
    EXPECT_THAT(response.body, HasSubstr(c.message));
    // The response status header belongs to the answer of a command that ran. A request that could
    // not be read has status 500 instead, and the absent header lets the page tell the two apart.
    EXPECT_EQ(header(response, std::string(names::RESPONSE_STATUS_HEADER)), "<absent>");
    // Without this header a browser would keep the error text from a page of another origin.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
  }
}

TEST(ReadSchemeRequest, ContentTypes) {
  // A content_type of nullopt removes the header altogether. The raw flag says which alternative
  // of the body variant is expected: raw bytes or parsed JSON.
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    bool raw;
  } cases[] = {
      {std::nullopt, "abc", true},                          // absent: raw bytes
      {"application/json\xc3\xa9", "abc", true},            // not visible ASCII: as if absent
      {"application/octet-stream", "\x01\x02", true},
      {"Application/JSON; charset=utf-8", "[1]", false},
      {"application/json", "", false},                      // empty JSON body: the empty object
  };
  for (const auto& c : cases) {
    auto request = good_request();
    set_header(request, "Content-Type", c.content_type);
    request.body = c.body;
    auto read = bridge::read_scheme_request(request);
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(read)) << c.body;
    const auto& body = std::get<InvokeRequest>(read).body;
    // std::get throws if the variant holds the other alternative, so each branch checks the kind
    // of body as well as its content.
    if (c.raw) {
      EXPECT_EQ(std::get<bridge::RawBytes>(body).bytes, c.body);
    } else if (c.body.empty()) {
      // Empty text is not valid JSON and Json::parse would throw on it, so the expected value is
      // spelled out here.
      EXPECT_EQ(std::get<bridge::Json>(body), bridge::Json::object());
    } else {
      EXPECT_EQ(std::get<bridge::Json>(body), bridge::Json::parse(c.body));
    }
  }
}

TEST(ReadSchemeRequest, CommandNamesArePercentDecoded) {
  auto request = good_request();
  // The query and the fragment are not part of the command name. The byte FF can't occur in UTF-8,
  // so it is replaced by U+FFFD, whose UTF-8 form is EF BF BD, and the request is not refused.
  for (auto [uri, cmd] : {std::pair{"ipc://localhost/plugin:a%7Cb", "plugin:a|b"},
                          std::pair{"ipc://localhost/plugin%3Aa%7Cb?query#frag", "plugin:a|b"},
                          std::pair{"ipc://localhost/bad%FFutf8", "bad\xef\xbf\xbdutf8"}}) {
    request.uri = uri;
    auto read = bridge::read_scheme_request(request);
    ASSERT_TRUE(std::holds_alternative<InvokeRequest>(read));
    EXPECT_EQ(std::get<InvokeRequest>(read).cmd, cmd);
  }
}

TEST(ReadSchemeRequest, PreflightAndOtherMethods) {
  auto request = good_request();
  request.method = "OPTIONS";
  // std::get throws if the read gave an InvokeRequest, so this line also checks that a preflight
  // never turns into a call, although the request still carries a valid key, ids and body.
  auto preflight = std::get<SchemeResponse>(bridge::read_scheme_request(request));
  EXPECT_EQ(preflight.status, 200);
  EXPECT_TRUE(preflight.body.empty());
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "*");
  // Scripts can read only a few response headers across origins unless the server exposes more;
  // the page needs this one to tell success from failure.
  EXPECT_EQ(header(preflight, "Access-Control-Expose-Headers"), names::RESPONSE_STATUS_HEADER);

  // Method names are compared with case, so "post" is refused just like GET.
  for (const char* method : {"GET", "PUT", "post"}) {
    request.method = method;
    auto refused = std::get<SchemeResponse>(bridge::read_scheme_request(request));
    EXPECT_EQ(refused.status, 405);
    EXPECT_EQ(refused.content_type, "text/plain");
    EXPECT_EQ(refused.body, "only POST and OPTIONS are allowed");
    EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), "*");
  }
}

TEST(SchemeAnswer, StatusTwoHundredWithTheResponseStatusHeader) {
  const std::string status(names::RESPONSE_STATUS_HEADER);
  auto ok = bridge::scheme_answer(InvokeResponse::success(bridge::ResponseBody::json({{"a", 1}})));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, status), "ok");
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, R"({"a":1})");
  auto raw = bridge::scheme_answer(InvokeResponse::success(bridge::ResponseBody::raw("\x00\x01")));
  EXPECT_EQ(raw.content_type, "application/octet-stream");
  // A failed command still answers with HTTP status 200; only the response status header says
  // "error". The text is encoded as JSON, so nope arrives with its quotes.
  auto failed = bridge::scheme_answer(InvokeResponse::failure("nope"));
  EXPECT_EQ(failed.status, 200);
  EXPECT_EQ(header(failed, status), "error");
  EXPECT_EQ(failed.content_type, "application/json");
  EXPECT_EQ(failed.body, "\"nope\"");
  EXPECT_EQ(header(failed, "Access-Control-Expose-Headers"), status);
}

TEST(ReadMessage, ReadsTheFallbackMessage) {
  std::string key(names::INVOKE_KEY_MEMBER);
  // In this form the ids are JSON numbers and the invoke key is a member of the message, not
  // header strings. The key's member name is spliced between the raw string pieces.
  auto call = bridge::read_message(R"({"cmd":"plugin:a|b","callback":3,"error":4,"options":{"headers":{"X-One":"1"},)"
                                   R"("customProtocolIpcBlocked":true},"payload":[1,2],")" + key + R"(":"k"})");
  ASSERT_TRUE(call) << call.error().text;
  EXPECT_EQ(call->cmd, "plugin:a|b");
  EXPECT_EQ(call->callback, 3u);
  EXPECT_EQ(call->error, 4u);
  EXPECT_EQ(call->invoke_key, "k");
  // Only the entries under options.headers become headers; the flag beside them does not.
  ASSERT_EQ(call->headers.size(), 1u);
  EXPECT_EQ(call->headers[0].name, "X-One");
  EXPECT_EQ(std::get<bridge::Json>(call->body), bridge::Json::array({1, 2}));
}

TEST(ReadMessage, FailuresAreJsonErrors) {
  std::string key(names::INVOKE_KEY_MEMBER);
  // Builds a complete message and appends extra members before the closing brace. An extra
  // "callback":-1 thus repeats a member that was already 1, and the expected error about -1 shows
  // that the later one counts. The null payload counts as present, unlike a payload that is left
  // out.
  auto message = [&](std::string extra) {
    return R"({"cmd":"c","callback":1,"error":2,"payload":null,")" + key + R"(":"k")" + extra + "}";
  };
  // Where several members are missing, cmd is reported first: the third text lacks the invoke key
  // too. In the header case with a line break, the JSON escape is decoded before the check, so the
  // message quotes a real newline.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"not json", "JSON error: "},
      {"[]", "JSON error: invalid type: sequence"},
      {R"({"callback":1,"error":2,"payload":null})", "JSON error: missing field `cmd`"},
      {message(R"(,"callback":-1)"), "JSON error: invalid value: integer `-1`"},
      {message(R"(,"options":{"headers":{"a b":"v"}})"), "JSON error: invalid header `a b` `v`"},
      {message(R"(,"options":{"headers":{"a":"v\n"}})"), "JSON error: invalid header `a` `v\n`"},
      {message(R"(,"options":{"headers":{"a":5}})"), "JSON error: invalid type: integer `5`, expected a string"},
      {R"({"cmd":"c","callback":1,"error":2,")" + key + R"(":"k"})", "JSON error: missing field `payload`"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":1})", "JSON error: missing field `" + key + "`"},
  };
  for (const auto& c : cases) {
    auto call = bridge::read_message(c.text);
    ASSERT_FALSE(call) << c.text;
    EXPECT_THAT(call.error().text, HasSubstr(c.message)) << c.text;
  }
}

// The page writes a byte payload as the message's last member; that tail has a reader of its own. Whatever the
// text, the call must be what the JSON library makes of the whole text, and a failure the library's own message.
TEST(ReadMessage, AByteListAtTheEndReadsAsTheLibraryReadsTheWholeText) {
  std::string key(names::INVOKE_KEY_MEMBER);
  // The object is left open on purpose: each case adds its payload and its own closing brace, or
  // leaves that brace out to make broken JSON.
  const std::string head = R"({"cmd":"c","callback":1,"error":2,")" + key + R"(":"k")";
  std::string megabyte = head + R"(,"payload":[)";
  // Writes 1,048,576 numbers, so the payload is a mebibyte of bytes while its text is longer. The
  // values go 0, 7, 14 up to 252, then 259 & 255 = 3; as 7 is odd, all 256 byte values occur, with
  // one, two and three digits.
  for (int k = 0; k < 1 << 20; ++k) megabyte += (k ? "," : "") + std::to_string((7 * k) & 0xFF);
  megabyte += "]}";
  const std::string cases[] = {
      head + R"(,"payload":[0,9,10,99,100,255]})",
      head + R"(,"payload":[]})",
      head + R"(,"payload":[7]})",
      head + R"(,"payload":[256]})",   // not a byte: the library's array
      head + R"(,"payload":[1000]})",  // four digits
      head + R"(,"payload":[01]})",    // no leading zeros in JSON
      head + R"(,"payload":[1,]})",
      head + R"(,"payload":[,1]})",
      head + R"(,"payload":[1,,2]})",
      head + R"(,"payload": [1]})",
      head + R"(,"payload":[1] })",
      head + R"(,"payload":[9],"payload":[1,2]})",  // the last of repeated members
      R"({"cmd":"c","payload":[3],"callback":1,"error":2,")" + key + R"(":"k"})",
      head + R"(,"note":"a,"payload":[1]})",  // the tail inside a string that never ends
      head + R"(,"x":{"y":1,"payload":[1]})",  // inside an object that never ends
      head + R"(,"x":{"payload":[1]}})",
      R"({"payload":[1]})",
      R"(,"payload":[1]})",
      R"("payload":[1]})",
      R"([1,"payload":[1]})",
      megabyte,
  };
  for (const auto& text : cases) {
    auto call = bridge::read_message(text);
    // The library's reading of the whole text is the reference, so the table needs no expected
    // values and a new case is just another string.
    auto whole = parse_json(text);
    // The label is cut short so that a failure in the megabyte case does not flood the output.
    const auto label = text.substr(0, 120);
    if (!whole) {
      ASSERT_FALSE(call) << label;
      EXPECT_EQ(call.error().text, "JSON error: " + whole.error().text) << label;
      continue;
    }
    // Valid JSON that is no usable message must be refused, but the wording is not compared. The
    // list nested under "x" with both braces closed ends up here: it stands at the end of the
    // text, yet it is not the message's own payload.
    if (!whole->is_object() || !whole->contains("cmd") || !whole->contains("payload")) {
      EXPECT_FALSE(call) << label;
      continue;
    }
    ASSERT_TRUE(call) << label << ": " << call.error().text;
    const auto& payload = std::get<bridge::Json>(call->body);
    // The check above has made sure that the member exists; operator[] on a mutable object would
    // otherwise insert a null.
    EXPECT_EQ(payload, (*whole)["payload"]) << label;
    // Equality alone is too weak, since the library treats 1 and 1.0 as equal; their dumps differ.
    EXPECT_EQ(payload.dump(), (*whole)["payload"].dump()) << label;
    // Signed and unsigned integers compare equal and print alike, so the stored type needs a check
    // of its own.
    for (const auto& value : payload) EXPECT_EQ(value.type(), bridge::Json::value_t::number_unsigned) << label;
  }
}

TEST(CallbackExpression, JsonAboveTenKibibytesIsParsedFromAStringLiteral) {
  // Makes a JSON array of exactly size characters: four go to the brackets and quotes, the rest
  // are letters. A size below 4 would wrap around in the unsigned subtraction.
  auto array_of = [](std::size_t size) {
    std::string text = "[\"" + std::string(size - 4, 'a') + "\"]";
    return text;
  };
  // The limit is inclusive: 10240 characters pass unchanged, and one more is wrapped.
  EXPECT_EQ(bridge::callback_value(array_of(10240)), array_of(10240));
  auto wrapped = bridge::callback_value(array_of(10241));
  EXPECT_TRUE(wrapped.starts_with("JSON.parse('[\""));
  EXPECT_TRUE(wrapped.ends_with("\"]')"));
  // Only texts that start with { or [ are wrapped.
  std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(bridge::callback_value(long_string), long_string);
  // Backslashes and single quotes are escaped inside the literal.
  std::string tricky = "[\"" + std::string(10300, 'a') + "\\\\'\"]";
  // The text ends in two backslashes, a single quote and the closing characters. Each backslash is
  // doubled, giving four, and the quote gets one of its own, so five stand before it. Double
  // quotes stay as they are, because the literal is single-quoted.
  auto escaped = bridge::callback_value(tricky);
  EXPECT_TRUE(escaped.ends_with("a\\\\\\\\\\'\"]')")) << escaped.substr(escaped.size() - 20);

  std::string bridge_object = "window['" + std::string(names::BRIDGE_OBJECT) + "']";
  EXPECT_EQ(bridge::callback_expression(7, InvokeResponse::success(bridge::ResponseBody::json({1}))),
            bridge_object + ".runCallback(7, [1])");
  // Raw bytes reach the page as a list of unsigned numbers: the byte FF is 255, not -1.
  EXPECT_EQ(bridge::callback_expression(8, InvokeResponse::success(bridge::ResponseBody::raw("\x01\xff"))),
            bridge_object + ".runCallback(8, [1,255])");
  // A failure uses the same runCallback call as a success, so only the id passed in tells the page
  // which one it was. The caller has to choose between the call's callback id and its error id.
  EXPECT_EQ(bridge::callback_expression(9, InvokeResponse::failure("no")), bridge_object + ".runCallback(9, \"no\")");
}

// The reply to a posted message carries what the callback expression would: the id and the value as JSON text,
// large values too (the page parses every reply as JSON, whatever its size).
TEST(CallbackReply, CarriesTheIdAndTheValueOfTheCallbackExpression) {
  // Well above the size at which callback_value would wrap the text in JSON.parse. The reply must
  // contain it unwrapped, as a script call inside it would not be JSON.
  std::string large = "{\"text\":\"" + std::string(20000, 'x') + "\"}";
  struct Case {
    bridge::CallbackId id;
    InvokeResponse response;
    std::string reply;
  } cases[] = {
      {7, InvokeResponse::success(bridge::ResponseBody::json({1, "two"})), R"([7,[1,"two"]])"},
      {7, InvokeResponse::success(bridge::ResponseBody::json(nullptr)), "[7,null]"},
      {7, InvokeResponse::success(bridge::ResponseBody::raw("\x01\xff")), "[7,[1,255]]"},
      {7, InvokeResponse::success(bridge::ResponseBody::raw("")), "[7,[]]"},
      {7, InvokeResponse::failure("no \"way\""), R"([7,"no \"way\""])"},
      {4294967295u, InvokeResponse::success({bridge::ResponseBody::Kind::JsonText, large}),
       "[4294967295," + large + "]"},
  };
  // The expected texts are compared whole, without any spaces. An empty raw body gives an empty
  // list, not null, and the largest id is printed as an unsigned number.
  for (const auto& c : cases) EXPECT_EQ(bridge::callback_reply(c.id, c.response), c.reply);
}

}  // namespace
}  // namespace trelmark::testing
