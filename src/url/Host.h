// Host parsing and serialization: domains (through IDNA), IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::url::detail {

// The failure text of every host that does not parse.
inline constexpr std::string_view kInvalidHost = "invalid host";

// Parses `input` (a scalar value string) into a host and returns its serialization: a lower-case ASCII
// domain, dotted-decimal IPv4, bracketed compressed IPv6, a percent-encoded opaque host, or "" (the
// empty host, only possible when `is_opaque`).
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace trelmark::url::detail
