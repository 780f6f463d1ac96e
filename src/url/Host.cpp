// Host parser: IPv6, opaque hosts, domains through ICU's UTS #46 processing, and IPv4 in all its number forms.
#include "url/Host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/Ascii.h"
#include "url/PercentEncoding.h"

namespace trelmark::url::detail {
namespace {

// Turns host text into its serialized form by one of four routes. parse_host() sends text starting
// with "[" to the IPv6 parser and opaque hosts to percent-encoding; the rest is percent-decoded,
// converted to an ASCII domain and, if its last label is numeric, must parse as IPv4. That number
// check runs on the converted domain, so "%31" and full-width digits count as digits. The address
// parsers signal failure with an empty optional, which parse_host() turns into kInvalidHost. The
// one piece of shared state is the ICU instance, opened on first use.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Also refuses a "%" left after decoding, the other controls and DEL: "%2541" decodes once to
// "%41" and fails here.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. Pieces are stored from the left, and those after a "::" are
// moved to the right end afterwards. Empty text fails, having neither eight pieces nor a "::".
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> int { return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1; };
  const auto remaining_starts_with = [&](char ch) { return pointer + 1 < input.size() && input[pointer + 1] == ch; };

  if (c() == ':') {
    if (!remaining_starts_with(':')) return std::nullopt;
    pointer += 2;
    // The "::" uses up one piece, left zero, so compress is the index of the first piece after it:
    // 1 for "::1".
    compress = ++piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      // A second "::" would leave the length of both gaps undecided.
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && ascii::is_hex_digit(c())) {
      value = value * 0x10 + static_cast<unsigned>(ascii::hex_value(c()));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal are really the first decimal number, so they are read
      // again in base 10.
      pointer -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so at most six may come before it.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!ascii::is_digit(c())) return std::nullopt;
        while (ascii::is_digit(c())) {
          const auto number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A digit after a leading zero: "0" is accepted, "01" is not.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++pointer;
      // A single ":" must be followed by something, so "1:2:" fails.
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // swaps is the number of pieces read after the "::". For "::1", compress is 1 and piece_index
    // 2, so one swap moves address[1] to address[7] and brings back a zero.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// The first piece of the longest run of two or more zero pieces, if any.
std::optional<int> compressed_piece_index(const Ipv6& address) {
  std::optional<int> longest_index;
  // Starting at 1 rules out a lone zero piece, and the strict comparisons keep the first of two
  // equally long runs.
  int longest_size = 1;
  std::optional<int> found_index;
  int found_size = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = i;
      ++found_size;
    }
  }
  // A run reaching the last piece was not closed inside the loop, so it is compared here.
  if (found_size > longest_size) return found_index;
  return longest_index;
}

std::string serialize_ipv6(const Ipv6& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string output = "[";
  const std::optional<int> compress = compressed_piece_index(address);
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After an earlier piece one ":" is already written, so a second completes the "::"; at the
      // start both are needed. 1:0:0:0:0:0:0:2 gives "[1::2]".
      output += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit stays, so a zero piece is written "0".
      if (leading && digit == 0 && shift != 0) continue;
      leading = false;
      output += kHex[digit];
    }
    if (i != 7) output += ':';
  }
  output += ']';
  return output;
}

// ---- IPv4 ----

// Larger than any value the IPv4 parser accepts; parsing saturates here instead of overflowing.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 33;

// Reads decimal, hexadecimal after "0x" and octal after a leading "0": "10" is 10, "0x10" is 16
// and "010" is 8. "09" fails, since 9 is no octal digit.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero.
  if (input.empty()) return 0;
  std::uint64_t output = 0;
  for (char c : input) {
    unsigned digit = 0;
    if (ascii::is_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && ascii::is_hex_digit(c)) {
      digit = static_cast<unsigned>(ascii::hex_value(c));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    output = output * radix + digit;
    // With the cap applied after each digit, no step forms more than 2^33 * 16 + 15, which fits
    // easily in 64 bits.
    if (output > kIpv4NumberCap) output = kIpv4NumberCap;
  }
  return output;
}

// Empty parts are kept, so "a..b" gives three and an empty input gives one. The views point into
// `input`.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view input) {
  // The last label, where one trailing dot ends the domain rather than opening an empty label.
  if (input.empty()) return false;
  if (input.ends_with('.')) input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n parts the last one covers 5 - n bytes; for two parts it must be below 2^24.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output += '.';
  }
  return output;
}

// ---- opaque hosts and domains ----

Result<std::string> parse_opaque_host(std::string_view input) {
  // "%" is not forbidden here, so escapes already present pass through. An empty input yields the
  // empty host.
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail(std::string(kInvalidHost));
  }
  return utf8_percent_encode(input, EncodeSet::C0Control);
}

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 with CheckBidi, CheckJoiners and nontransitional processing; CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength stay off (ICU always reports hyphen and length problems; we ignore those below).
const UIDNA* uts46() {
  // Opened once, with the thread-safe initialization of a local static. A failed opening is kept
  // as null, and later calls do not try again.
  static const std::unique_ptr<UIDNA, UidnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

Result<std::string> unicode_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail("IDNA processing is unavailable");
  // A first guess. On overflow ICU returns the length it needs, and the second pass uses exactly
  // that; a missing terminator is then a warning, not a failure.
  std::string output(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  output.data(), static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // ICU reports problems in the name through info.errors and leaves status successful, so both
    // are tested.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return fail(std::string(kInvalidHost));
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return fail(std::string(kInvalidHost));
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The domain parser with beStrict false: ASCII input is lower-cased; anything else goes through
// UTS #46 ToASCII. Fails on an empty result or a forbidden domain code point.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    result = ascii::lower(domain);
  } else {
    auto converted = unicode_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  // A name can vanish under the mapping, such as a lone soft hyphen, and the empty-label error is
  // among those ignored.
  if (result.empty()) return fail(std::string(kInvalidHost));
  // Tested after conversion because mapping can create such characters: a full-width "%" becomes a
  // plain one.
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return fail(std::string(kInvalidHost));
  }
  return result;
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here, so the substr() below has both brackets to remove.
    if (input.back() != ']') return fail(std::string(kInvalidHost));
    const std::optional<Ipv6> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(std::string(kInvalidHost));
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  auto ascii_domain = domain_to_ascii(percent_decode_utf8_lossy(input));
  if (!ascii_domain) return ascii_domain;
  if (ends_in_a_number(*ascii_domain)) {
    const std::optional<std::uint32_t> address = parse_ipv4(*ascii_domain);
    if (!address) return fail(std::string(kInvalidHost));
    return serialize_ipv4(*address);
  }
  return ascii_domain;
}

}  // namespace trelmark::url::detail
