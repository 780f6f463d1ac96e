// Reading the announced body length from a raw Content-Length header value.
#include "base/ContentLength.h"

#include <charconv>

namespace trelmark {

std::optional<std::uint64_t> parse_content_length(std::string_view raw) {
  if (raw.starts_with('+')) raw.remove_prefix(1);
  // Digits from end to end: from_chars on its own would stop quietly at the first foreign character.
  if (raw.empty() || raw.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  if (std::from_chars(raw.data(), raw.data() + raw.size(), value).ec != std::errc{}) return std::nullopt;  // overflow
  return value;
}

}  // namespace trelmark
