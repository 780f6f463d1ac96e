// The benchmark-only command set "bench" and the authority that grants it.
#include "EchoSet.h"

#include <array>
#include <string_view>

#include "bridge/Capability.h"
#include "bridge/Invocation.h"
#include "config/BuildSettings.h"
#include "url/Url.h"

namespace trelmark::bench {
namespace {

using bridge::Invocation;
using bridge::Json;

constexpr std::array<std::string_view, 3> kCommands{"echo", "sink", "source"};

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

bool EchoSet::dispatch(Invocation& call) {
  if (call.command() == "echo") {
    const auto& body = call.request().body;
    if (const auto* raw = std::get_if<bridge::RawBytes>(&body)) {
      call.resolve_raw(raw->bytes);
    } else {
      call.resolve(std::get<Json>(body));
    }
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
  auto table = bridge::resolve_capability(catalog, capability);
  if (!table) return std::unexpected(table.error());
  return std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
}

}  // namespace trelmark::bench
