// The decoding table of a text encoding: each byte's value in the encoding's alphabet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelmark {

// The table entry of a byte that is not in the alphabet.
inline constexpr std::uint8_t kNotSymbol = 0xFF;

// Maps each byte to its position in `alphabet` (at most 255 symbols), or to kNotSymbol.
constexpr std::array<std::uint8_t, 256> reverse_alphabet(std::string_view alphabet) {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotSymbol);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

}  // namespace trelmark
