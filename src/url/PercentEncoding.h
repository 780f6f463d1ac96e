// Percent-encoding sets, UTF-8 percent-encoding and percent-decoding of URL text.
#pragma once

#include <string>
#include <string_view>

namespace trelmark::url {

// The percent-encode sets of the URL standard; each contains the one before it, except that the
// fragment set is a sibling of the query set. Every byte above 0x7E is in every set.
enum class EncodeSet {
  C0Control,     // C0 controls and everything above U+007E
  Fragment,      // C0Control + space " < > `
  Query,         // C0Control + space " # < >
  SpecialQuery,  // Query + '
  Path,          // Query + ? ^ ` { }
  Userinfo,      // Path + / : ; = @ [ \ ] |
};

// Appends `text` (UTF-8) to `out`, writing every byte of `set` as %XX with upper-case hex digits.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);
std::string utf8_percent_encode(std::string_view text, EncodeSet set);

// Replaces every "%" followed by two hex digits with that byte; any other "%" stays as it is.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// percent_decode, then UTF-8 decoding in which each ill-formed sequence becomes U+FFFD.
std::string percent_decode_utf8_lossy(std::string_view text);

}  // namespace trelmark::url
