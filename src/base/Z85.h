// Z85, the ZeroMQ base-85 encoding (ZeroMQ RFC 32): four bytes become five printable characters.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::z85 {

// Fails when the length of `bytes` is not a multiple of 4.
Result<std::string> encode(std::string_view bytes);

// Fails when the length is not a multiple of 5, on a character outside the alphabet, or on a group whose
// value does not fit in four bytes.
Result<std::string> decode(std::string_view text);

}  // namespace trelmark::z85
