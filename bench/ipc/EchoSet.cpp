// The benchmark-only command set "bench" and the authority that grants it.
#include "EchoSet.h"

#include <array>
#include <memory>
#include <string_view>

#include "bridge/Capability.h"
#include "bridge/Invocation.h"
#include "bridge/PageChannel.h"
#include "config/BuildSettings.h"
#include "url/Url.h"

namespace trelmark::bench {
namespace {

using bridge::Invocation;
using bridge::Json;

// These names only feed the manifest in echo_authority. EchoSet::dispatch compares against its own
// literals, so a new command has to be added in both places.
constexpr std::array<std::string_view, 5> kCommands{"echo", "echo_pool", "sink", "source", "stream"};

// Keeps the form of the body: raw bytes go back raw, JSON goes back as JSON. It runs on the
// calling thread for "echo" and as a spawned task for "echo_pool".
void echo(Invocation& call) {
  const auto& body = call.request().body;
  if (const auto* raw = std::get_if<bridge::RawBytes>(&body)) return call.resolve_raw(raw->bytes);
  call.resolve(std::get<Json>(body));
}

// The size counts the whole JSON text, quotes included. For n = 1 the size is 8190: the opening
// `"1:` is padded with x to 8189 characters and the closing quote makes 8190. The resize never
// cuts the number, since the prefix has at most 22 characters and the smallest JSON size is 100.
bridge::ResponseBody stream_body(std::uint64_t n) {
  auto [raw, size] = stream_message(n);
  if (!raw) {
    std::string text = "\"" + std::to_string(n) + ":";
    text.resize(size - 1, 'x');
    text += '"';
    return {bridge::ResponseBody::Kind::JsonText, std::move(text)};
  }
  std::string bytes(size, '\0');
  // With n = 5 and size 10 the bytes are 5, 0, 0, 0, 9, 10, 11, 12, 13, 14. The smallest raw size
  // is 10, so the four number bytes always fit.
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k < 4 ? (n >> (8 * k)) & 0xFF : (n + k) & 0xFF);
  return bridge::ResponseBody::raw(std::move(bytes));
}

// Reads all three arguments before it opens the channel, so a bad one rejects the call with no
// message sent.
void stream(Invocation& call) {
  auto argument = call.arg<Json>("channel");
  if (!argument) return call.reject(argument.error().text);
  auto first = call.arg<std::uint64_t>("first");
  if (!first) return call.reject(first.error().text);
  auto count = call.arg<std::uint64_t>("count");
  if (!count) return call.reject(count.error().text);
  {
    // The inner block ends the channel's life before the call is resolved. A count of 0 still
    // opens and releases the channel, without sending a message.
    auto channel = bridge::PageChannel::from_argument(call.app(), call.webview_label(), *argument);
    if (!channel) return call.reject(channel.error().text);
    for (std::uint64_t n = *first; n < *first + *count; ++n) channel->send(stream_body(n));
  }  // the last holder is gone: the page gets the end marker now
  call.resolve(*count);
}

// How many bytes the call carries: a raw body, or a JSON array of byte values (how bytes cross the message
// transport), which is decoded as a command taking bytes would decode it.
Result<std::size_t> payload_size(const Invocation& call) {
  const auto& body = call.request().body;
  if (const auto* raw = std::get_if<bridge::RawBytes>(&body)) return raw->bytes.size();
  const Json& json = std::get<Json>(body);
  if (!json.is_array()) return fail("sink: the payload is not bytes");
  std::string bytes;
  bytes.reserve(json.size());
  for (const Json& item : json) {
    // The type test has to come first: get<unsigned> throws on a string and would silently convert
    // a negative or fractional number.
    if (!item.is_number_unsigned() || item.get<unsigned>() > 255) return fail("sink: not a byte array");
    bytes += static_cast<char>(item.get<unsigned>());
  }
  return bytes.size();
}

}  // namespace

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((7 * k) & 0xFF);
  return bytes;
}

StreamMessage stream_message(std::uint64_t n) {
  constexpr std::array<StreamMessage, 10> kCycle{{{false, 100},
                                                  {false, 8190},
                                                  {false, 8191},
                                                  {false, 8192},
                                                  {false, 8193},
                                                  {true, 10},
                                                  {true, 1022},
                                                  {true, 1023},
                                                  {true, 1024},
                                                  {true, 1025}}};
  // Any ten consecutive numbers cover every entry, wherever the stream starts; n = 13 picks entry
  // 3, JSON of 8192 bytes.
  return kCycle[n % kCycle.size()];
}

// True means the call was taken, even if it was then rejected; false leaves an unknown command's
// call unanswered and unmoved.
bool EchoSet::dispatch(Invocation& call) {
  if (call.command() == "echo") {
    echo(call);
    return true;
  }
  if (call.command() == "echo_pool" || call.command() == "stream") {
    auto command = call.command() == "stream" ? stream : echo;
    // The task may run after dispatch has returned, so it owns the call through the shared
    // pointer. `call` is moved from here, which is why the command is chosen on the line before.
    auto shared = std::make_shared<Invocation>(std::move(call));
    shared->app().spawn([shared, command] { command(*shared); });
    return true;
  }
  if (call.command() == "sink") {
    auto size = payload_size(call);
    if (!size) {
      call.reject(size.error().text);
    } else {
      call.resolve(*size);
    }
    return true;
  }
  if (call.command() == "source") {
    auto size = call.arg<std::size_t>("size");
    if (!size) {
      call.reject(size.error().text);
    } else {
      call.resolve_raw(pattern_bytes(*size));
    }
    return true;
  }
  return false;
}

Result<std::shared_ptr<bridge::AccessAuthority>> echo_authority() {
  auto site = url::Url::parse(config::build_settings().site_origin);
  if (!site) return std::unexpected(site.error());
  bridge::PermissionCatalog catalog = bridge::builtin_catalog();
  catalog.emplace("bench", bridge::make_manifest(kCommands, kCommands));
  bridge::Capability capability = bridge::builtin_capability(site->hostname());
  capability.permissions.push_back("bench:default");
  // The capability names "bench:default", so the "bench" manifest must be in the catalog by now,
  // and the catalog may be moved away only after this.
  auto table = bridge::resolve_capability(catalog, capability);
  if (!table) return std::unexpected(table.error());
  return std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
}

}  // namespace trelmark::bench
