// URL Pattern canonicalization: the per-component encoding callbacks and URLPatternInit processing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "url/UrlPattern.h"

namespace trelmark::url::detail {

// Each gives the component as a URL would hold it, by running (part of) the URL parser on a dummy URL.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

// Whether a hostname pattern is written as an IPv6 address ("[...", "{[...", "\[...").
bool hostname_pattern_is_ipv6(std::string_view pattern);

enum class InitType {
  Pattern,  // components are pattern strings: base URL parts are escaped, nothing is canonicalized
  Url,      // components are URL parts: each is canonicalized, absent ones start empty
};

// Fills in components from the base URL and canonicalizes (Url) or passes through (Pattern) the given ones.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

}  // namespace trelmark::url::detail
