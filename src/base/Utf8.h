// UTF-8 decoding (ill-formed input becomes U+FFFD), encoding and strict validation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelmark::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and moves `pos` past it. An ill-formed sequence yields U+FFFD and
// consumes its maximal subpart, so every decoder of the web platform agrees on the result.
char32_t decode(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t code_point);

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (a scalar value string).
std::string to_scalar_values(std::string_view text);

}  // namespace trelmark::utf8
