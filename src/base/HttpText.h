// The character classes of HTTP header names (tokens) and header values, shared by the bridge and the updater.
#pragma once

#include <string_view>

#include "base/Ascii.h"

namespace trelmark::http {

constexpr bool is_token_char(char c) {
  return ascii::is_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Visible ASCII, space and tab: no control characters, no bytes above 0x7E.
constexpr bool is_field_value_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
}

}  // namespace trelmark::http
