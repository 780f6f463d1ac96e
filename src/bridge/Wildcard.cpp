// The shell-style wildcard matcher for window and web-view labels.
#include "bridge/Wildcard.h"

#include <cstddef>
#include <optional>
#include <string>

#include "base/Utf8.h"

namespace trelmark::bridge {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Matches the bracket expression that opens at `pattern[open]` against `c`. Returns the position after the
// closing "]" on a match, kNone when the set does not hold `c`, and nullopt when there is no closing "]".
std::optional<std::size_t> match_set(std::string_view pattern, std::size_t open, char32_t c) {
  std::size_t pos = open + 1;
  const bool negate = pos < pattern.size() && pattern[pos] == '!';
  if (negate) ++pos;
  bool found = false;
  for (bool first = true;; first = false) {
    if (pos >= pattern.size()) return std::nullopt;
    if (pattern[pos] == ']' && !first) return found != negate ? pos + 1 : kNone;
    const char32_t low = utf8::decode(pattern, pos);
    char32_t high = low;
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      ++pos;
      high = utf8::decode(pattern, pos);
    }
    found = found || (low <= c && c <= high);
  }
}

// Matches the one pattern element at `pos` (anything but "*") against `c`: the position after the element,
// or kNone.
std::size_t match_element(std::string_view pattern, std::size_t pos, char32_t c) {
  if (pattern[pos] == '?') return pos + 1;
  if (pattern[pos] == '[') {
    if (auto after = match_set(pattern, pos, c)) return *after;
  }
  return utf8::decode(pattern, pos) == c ? pos : kNone;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // Where to resume after the last "*": the pattern just past it, and the text it has swallowed up to.
  std::size_t star_p = kNone;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      std::size_t next_t = t;
      const char32_t c = utf8::decode(text, next_t);
      if (const std::size_t next_p = match_element(pattern, p, c); next_p != kNone) {
        p = next_p;
        t = next_t;
        continue;
      }
    }
    if (star_p == kNone) return false;
    utf8::decode(text, star_t);  // the last "*" takes one more character
    p = star_p;
    t = star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace trelmark::bridge
