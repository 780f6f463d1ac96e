// UTF-8 decoding with U+FFFD replacement of maximal subparts, and encoding.
#include "base/Utf8.h"

namespace trelmark::utf8 {

// Converts between UTF-8 bytes and code points. decode() reads one sequence at a cursor that the
// caller owns, and must be called with pos inside the text. It moves the cursor by at least one
// byte even on bad input, so the loops in is_valid() and to_scalar_values() end. append() is the
// inverse and does not check its argument; decode() yields only scalar values.
char32_t decode(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  char32_t code_point = 0;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    // A smaller second byte would be an overlong form of a code point below U+0800.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
    code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    code_point = lead & 0x07u;
  } else {
    return kReplacementCharacter;
  }
  for (; needed > 0; --needed) {
    if (pos >= text.size()) return kReplacementCharacter;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < lower || byte > upper) return kReplacementCharacter;  // this byte starts the next sequence
    // The narrowed range applies to the second byte only; kept longer, it would reject the valid
    // E0 A0 80.
    lower = 0x80;
    upper = 0xBF;
    // Each byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3Fu);
    ++pos;
  }
  return code_point;
}

void append(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // A decoded U+FFFD is only genuine when it was spelled out as its own three bytes.
    if (decode(text, pos) == kReplacementCharacter && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

std::string to_scalar_values(std::string_view text) {
  std::string out;
  // Only a starting size: a stray byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) append(out, decode(text, pos));
  return out;
}

}  // namespace trelmark::utf8
