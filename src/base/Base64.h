// Standard base64 (RFC 4648, padded alphabet) with a strict decoder for signed update material.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::base64 {

// Padded standard base64 of `bytes`, without line breaks.
std::string encode(std::string_view bytes);

// Accepts only the canonical padded form: length a multiple of 4, "=" only as final padding, no whitespace,
// and unused trailing bits zero, so every byte string has exactly one accepted text. The error text names the
// offending character or the length.
Result<std::string> decode(std::string_view text);

}  // namespace trelmark::base64
