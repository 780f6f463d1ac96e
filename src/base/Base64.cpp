// Standard base64 (RFC 4648, padded alphabet) with a strict decoder for signed update material.
#include "base/Base64.h"

#include <array>
#include <cstdint>

#include "base/ReverseAlphabet.h"

namespace trelmark::base64 {
namespace {

// Converts bytes to padded base64 and back, three bytes to four symbols at a time through a 24-bit
// word. Both directions rest on this alphabet: encode indexes it by six-bit value, and decode
// looks symbols up in the reverse table built from it. The decoder accepts a single spelling for
// each byte string, so whitespace, missing padding and stray bits are errors.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::array<std::uint8_t, 256> kValues = reverse_alphabet(kAlphabet);

// A misplaced '=' arrives here as well, since it is not in the alphabet; it gets its own message.
std::unexpected<Error> bad_character(std::string_view text, std::size_t offset) {
  if (text[offset] == '=') return fail("misplaced base64 padding at offset " + std::to_string(offset));
  return fail("invalid base64 character (byte " + std::to_string(static_cast<unsigned char>(text[offset])) + ") at offset " +
              std::to_string(offset));
}

}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Missing bytes count as zero: one leftover byte gives two symbols and "==", two give three
    // symbols and "=". "M" (0x4D) becomes "TQ==".
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("invalid base64 length " + std::to_string(text.size()) + ": not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t quad = 0; quad < text.size(); quad += 4) {
    const bool last = quad + 4 == text.size();
    // Padding may only close the text: "xx==" or "xxx=".
    std::size_t symbols = 4;
    // Only the last two places are tested for padding, so in "x===" the second character still
    // goes through the lookup and is rejected.
    if (last && text[quad + 3] == '=') symbols = text[quad + 2] == '=' ? 2 : 3;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < symbols; ++k) {
      const std::uint8_t value = kValues[static_cast<unsigned char>(text[quad + k])];
      if (value == kNotSymbol) return bad_character(text, quad + k);
      v |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
    }
    // Two symbols carry one whole byte, three carry two, four carry three. "TQ==" leaves the low
    // 16 bits zero and passes, while "TR==" leaves 0x1000 there and is refused, though both would
    // yield "M".
    const std::size_t bytes = symbols - 1;
    // A canonical encoding leaves the bits below the last whole byte zero.
    if (bytes < 3 && (v & (0xFFFFFFu >> (8 * bytes))) != 0)
      return fail("non-zero unused bits in base64 character at offset " + std::to_string(quad + symbols - 1));
    out += static_cast<char>(v >> 16);
    if (bytes > 1) out += static_cast<char>(v >> 8 & 0xFF);
    if (bytes > 2) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace trelmark::base64
