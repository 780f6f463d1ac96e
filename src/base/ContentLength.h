// Reading the announced body length from a raw Content-Length header value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trelmark {

// An optional "+" then one or more decimal digits that fit in 64 bits; anything else (signs, spaces, hex,
// trailing text, an empty value) announces no length.
std::optional<std::uint64_t> parse_content_length(std::string_view raw);

}  // namespace trelmark
