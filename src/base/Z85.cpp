// Z85, the ZeroMQ base-85 encoding (ZeroMQ RFC 32): four bytes become five printable characters.
#include "base/Z85.h"

#include <array>
#include <cstdint>

#include "base/ReverseAlphabet.h"

namespace trelmark::z85 {
namespace {

// Converts between groups of four bytes and groups of five base-85 digits, each group on its own
// and most significant part first. encode() picks characters from kAlphabet by digit value, and
// decode() looks the values up in kValues, the reverse table made from the same alphabet. Both
// check the length first, so their loops never meet a partial group, and empty input gives empty
// output.
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);
constexpr std::array<std::uint8_t, 256> kValues = reverse_alphabet(kAlphabet);

}  // namespace

Result<std::string> encode(std::string_view bytes) {
  if (bytes.size() % 4 != 0) return fail("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[i + k]);
    char group[5];
    // Remainders come out lowest digit first, so the group is filled from the back; bytes 00 00 01
    // 00 make 256 = 3 * 85 + 1, written "00031".
    for (std::size_t k = 5; k-- > 0; v /= 85) group[k] = kAlphabet[v % 85];
    out.append(group, 5);
  }
  return out;
}

Result<std::string> decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5");
  std::string out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Needs 64 bits: five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold.
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const std::uint8_t value = kValues[static_cast<unsigned char>(text[i + k])];
      if (value == kNotSymbol)
        return fail("invalid Z85 character (byte " + std::to_string(static_cast<unsigned char>(text[i + k])) + ") at offset " +
                    std::to_string(i + k));
      v = v * 85 + value;
    }
    if (v > 0xFFFFFFFFu) return fail("Z85 group at offset " + std::to_string(i) + " exceeds four bytes");
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
  }
  return out;
}

}  // namespace trelmark::z85
