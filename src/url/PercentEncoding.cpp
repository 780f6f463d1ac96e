// Percent-encoding sets as lookup tables, and the encode and decode helpers built on them.
#include "url/PercentEncoding.h"

#include <array>

#include "base/Ascii.h"
#include "base/Utf8.h"

namespace trelmark::url {
namespace {

using Table = std::array<bool, 128>;

// Returns a copy of `table` with the characters of `extra` added, which lets the sets below build
// on one another at compile time. `extra` must be ASCII, since the table has 128 entries.
constexpr Table with(Table table, std::string_view extra) {
  for (char c : extra) table[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr Table c0_control_table() {
  Table table{};
  for (int i = 0; i < 0x20; ++i) table[i] = true;
  table[0x7F] = true;
  return table;
}

constexpr Table kC0Control = c0_control_table();
constexpr Table kFragment = with(kC0Control, " \"<>`");
constexpr Table kQuery = with(kC0Control, " \"#<>");
constexpr Table kSpecialQuery = with(kQuery, "'");
constexpr Table kPath = with(kQuery, "?^`{}");
constexpr Table kUserinfo = with(kPath, "/:;=@[\\]|");

const Table& table_for(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control: return kC0Control;
    case EncodeSet::Fragment: return kFragment;
    case EncodeSet::Query: return kQuery;
    case EncodeSet::SpecialQuery: return kSpecialQuery;
    case EncodeSet::Path: return kPath;
    case EncodeSet::Userinfo: return kUserinfo;
  }
  // Reached only for a value outside the enumerators; it falls back to the set that escapes the
  // most.
  return kUserinfo;
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const Table& table = table_for(set);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The range test must come first, as the table has no entry for bytes from 0x80 up. Those are
    // escaped one by one, so U+00E9 becomes "%C3%A9". "%" is in none of the sets, so an existing
    // "%20" is kept and not turned into "%2520".
    if (byte < 0x80 && !table[byte]) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
}

std::string utf8_percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text, so a trailing "%4" is copied as it is. "%41" gives 4 *
    // 16 + 1 = 65, "A". Output is not scanned again: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && ascii::is_hex_digit(text[i + 1]) && ascii::is_hex_digit(text[i + 2])) {
      out += static_cast<char>(ascii::hex_value(text[i + 1]) * 16 + ascii::hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percent_decode_utf8_lossy(std::string_view text) {
  return utf8::to_scalar_values(percent_decode(text));
}

}  // namespace trelmark::url
