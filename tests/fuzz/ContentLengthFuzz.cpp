// The Content-Length reader, on the raw header value.
#include <charconv>

#include "FuzzInput.h"
#include "base/ContentLength.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = trelmark::fuzz::as_text(data, size);
  const auto length = trelmark::parse_content_length(raw);
  // The same rule, written another way: an optional "+", then digits only, the value within 64 bits.
  std::string_view digits = raw.starts_with('+') ? raw.substr(1) : raw;
  std::uint64_t expected = 0;
  const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
  const bool fits = all_digits && error == std::errc() && end == digits.data() + digits.size();
  trelmark::fuzz::expect(length.has_value() == fits, "a length read where the rule reads none, or the reverse");
  if (length) trelmark::fuzz::expect(*length == expected, "a length other than the digits'");
  return 0;
}
