// A test-only command set "probe" for pages under test: large payloads in both directions and channel streams,
// answered from the task pool.
#include "ProbeSet.h"

#include <array>
#include <fstream>
#include <string_view>

#include "bridge/Capability.h"
#include "bridge/Invocation.h"
#include "bridge/PageChannel.h"
#include "bridge/sets/EventSet.h"
#include "config/BuildSettings.h"
#include "url/Url.h"

namespace trelmark::testing {
namespace {

using bridge::Invocation;
using bridge::Json;

// Quotes, backslashes, a tab, a newline, a closing script tag, two- to four-byte characters and U+2028.
constexpr std::string_view kTextUnit =
    "</script>'q' \"dq\" \\b\\ \t\n \xC3\xA9\xE2\x82\xAC \xE2\x80\xA8\xF0\x9F\x98\x80"
    "abcdefghijklmnopqrstuvwxyz";
static_assert(kTextUnit.size() == 64);

constexpr std::array<std::string_view, 8> kCommands{"check",    "echo",          "emit",   "forget",
                                                    "generate", "request_close", "resident", "stream"};

// The payload of a `check` call as bytes, with its kind; an error text when it is neither form.
Result<std::pair<std::string, std::string>> checked_payload(const Invocation& call) {
  const auto& body = call.request().body;
  if (const auto* raw = std::get_if<bridge::RawBytes>(&body)) return std::pair{std::string("bytes"), raw->bytes};
  const Json& json = std::get<Json>(body);
  if (json.is_array()) {
    std::string bytes;
    bytes.reserve(json.size());
    for (const Json& item : json) {
      if (!item.is_number_unsigned() || item.get<unsigned>() > 255) return fail("check: not a byte array");
      bytes += static_cast<char>(item.get<unsigned>());
    }
    return std::pair{std::string("bytes"), std::move(bytes)};
  }
  auto value = call.arg<std::string>("value");
  if (!value) return std::unexpected(value.error());
  return std::pair{std::string("text"), std::move(*value)};
}

void check(Invocation& call) {
  auto payload = checked_payload(call);
  if (!payload) return call.reject(payload.error().text);
  const auto& [kind, bytes] = *payload;
  bool intact = kind == "text" ? bytes.size() % kTextUnit.size() == 0 && bytes == probe_text(bytes.size())
                               : bytes == probe_bytes(bytes.size());
  call.resolve(Json{{"kind", kind}, {"size", bytes.size()}, {"intact", intact}});
}

void echo(Invocation& call) {
  const auto& body = call.request().body;
  if (const auto* raw = std::get_if<bridge::RawBytes>(&body)) return call.resolve_raw(raw->bytes);
  call.resolve(std::get<Json>(body));
}

void generate(Invocation& call) {
  auto kind = call.arg<std::string>("kind");
  auto size = call.arg<std::size_t>("size");
  if (!kind) return call.reject(kind.error().text);
  if (!size) return call.reject(size.error().text);
  if (*kind == "bytes") return call.resolve_raw(probe_bytes(*size));
  if (*size % kTextUnit.size() != 0) return call.reject("generate: the size must be a multiple of 64");
  if (*kind == "text") return call.resolve(probe_text(*size));
  if (*kind == "object") return call.resolve(Json{{"text", probe_text(*size)}});
  call.reject("generate: unknown kind " + *kind);
}

void stream(Invocation& call) {
  auto argument = call.arg<Json>("channel");
  auto messages = call.arg<Json>("messages");
  if (!argument) return call.reject(argument.error().text);
  if (!messages || !messages->is_array()) return call.reject("stream: messages must be a list");
  unsigned index = 0;
  {
    auto channel = bridge::PageChannel::from_argument(call.app(), call.webview_label(), *argument);
    if (!channel) return call.reject(channel.error().text);
    for (const Json& message : *messages) {
      auto size = message.value("size", std::size_t{0});
      if (message.value("kind", "") == "raw") {
        channel->send(bridge::ResponseBody::raw(probe_bytes(size, index)));
      } else {
        if (size < 2) return call.reject("stream: a JSON message has at least 2 bytes");
        std::string text = "\"" + std::string(size - 2, static_cast<char>('a' + index % 26)) + "\"";
        channel->send(bridge::ResponseBody{bridge::ResponseBody::Kind::JsonText, std::move(text)});
      }
      ++index;
    }
  }  // the last holder is gone: the page gets the end marker now
  call.resolve(index);
}

// A native emission to every listener, made from the pool thread; by default before the answer, with
// `answerFirst` right after it.
void emit(Invocation& call) {
  auto event = call.arg<std::string>("event");
  if (!event) return call.reject(event.error().text);
  auto payload = call.arg<Json>("payload");
  if (!payload) return call.reject(payload.error().text);
  auto answer_first = call.optional_arg<bool>("answerFirst");
  if (!answer_first) return call.reject(answer_first.error().text);
  if (answer_first->value_or(false)) {
    auto app = call.app();
    call.resolve(nullptr);
    (void)bridge::emit_event(app, *event, *payload, bridge::to_everyone());
    return;
  }
  auto emitted = bridge::emit_event(call.app(), *event, *payload, bridge::to_everyone());
  if (!emitted) return call.reject(emitted.error().text);
  call.resolve(nullptr);
}

// Lets the call go unanswered on the pool thread.
void forget(Invocation&) {}

// The process's resident memory in KiB (VmRSS).
Result<std::size_t> resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return fail("resident: no VmRSS in /proc/self/status");
}

}  // namespace

std::string probe_text(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() + kTextUnit.size() <= size) text += kTextUnit;
  return text;
}

std::string probe_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((7 * k + seed) & 0xFF);
  return bytes;
}

bool ProbeSet::dispatch(Invocation& call) {
  if (call.command() == "echo") {
    echo(call);  // at once, on the main thread, inside the transport's handler
    return true;
  }
  if (call.command() == "resident") {
    if (auto kib = resident_kib()) {
      call.resolve(*kib);
    } else {
      call.reject(kib.error().text);
    }
    return true;
  }
  if (call.command() == "request_close") {
    // As the title bar's close button: the close handling runs on the main thread, later.
    auto app = call.app();
    auto label = call.window_label();
    app.post([app, label] { (void)app.close_window(label); });
    call.resolve(nullptr);
    return true;
  }
  void (*command)(Invocation&) = call.command() == "check"      ? check
                                 : call.command() == "generate" ? generate
                                 : call.command() == "stream"   ? stream
                                 : call.command() == "emit"     ? emit
                                 : call.command() == "forget"   ? forget
                                                                : nullptr;
  if (!command) return false;
  // Answered from a pool thread, as asynchronous commands are.
  auto app = call.app();
  app.spawn([call = std::move(call), command]() mutable { command(call); });
  return true;
}

Result<std::shared_ptr<bridge::AccessAuthority>> probe_authority() {
  auto site = url::Url::parse(config::build_settings().site_origin);
  if (!site) return std::unexpected(site.error());
  bridge::PermissionCatalog catalog = bridge::builtin_catalog();
  catalog.emplace("probe", bridge::make_manifest(kCommands, kCommands));
  bridge::Capability capability = bridge::builtin_capability(site->hostname());
  capability.permissions.push_back("probe:default");
  auto table = bridge::resolve_capability(catalog, capability);
  if (!table) return std::unexpected(table.error());
  return std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
}

}  // namespace trelmark::testing
