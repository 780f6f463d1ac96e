// UTF-8 decoding and encoding as the URL and URL Pattern algorithms need it (ill-formed input becomes U+FFFD).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelmark::url::detail {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and moves `pos` past it. An ill-formed sequence yields U+FFFD and
// consumes its maximal subpart, so every decoder of the web platform agrees on the result.
char32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (a scalar value string).
std::string to_scalar_values(std::string_view text);

}  // namespace trelmark::url::detail
