// The URL Pattern tokenizer: splits a pattern string into tokens.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark::url::detail {

// The failure text of everything that makes a URL pattern invalid.
inline constexpr std::string_view kInvalidPattern = "invalid URL pattern";

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// `index` is the byte offset of the token's first code point in the input; `value` points into the input.
struct Token {
  TokenType type;
  std::size_t index;
  std::string_view value;
};

// Strict tokenizing fails at the first invalid code point; lenient tokenizing turns it into an
// InvalidChar token. `input` must be valid UTF-8 and outlive the tokens.
enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// IdentifierStart (first) or IdentifierPart of ECMAScript: what may appear in a ":name".
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace trelmark::url::detail
