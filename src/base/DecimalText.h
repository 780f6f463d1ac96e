// Reading a whole text as an unsigned decimal number, as the page bridge's ids are written.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trelmark {

// One or more ASCII digits (leading zeros allowed), from the first byte to the last, that fit in 32 bits; a
// sign, a space, any other byte, an empty text or an overflow is no number.
inline std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace trelmark
