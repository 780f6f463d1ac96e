// Host parsing and serialization: domains (through IDNA), IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::url::detail {

// Parses `input` (a scalar value string) into a host and returns its serialization: a lower-case ASCII
// domain, dotted-decimal IPv4, bracketed compressed IPv6, a percent-encoded opaque host, or "" (the
// empty host, only possible when `is_opaque`).
Result<std::string> parse_host(std::string_view input, bool is_opaque);

// The domain parser with beStrict false: ASCII input is lower-cased; anything else goes through
// UTS #46 ToASCII. Fails on an empty result or a forbidden domain code point.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace trelmark::url::detail
