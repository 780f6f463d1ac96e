// Pattern strings: parsing into a part list, and generating the regular expression and the normalized
// pattern string from it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark::url::detail {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;
  PartModifier modifier;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// How a component treats segments: `delimiter` bounds what ":name" matches, `prefix` is the code point
// that becomes part of an optional or repeated group that follows it. Each is one ASCII character or empty.
struct PatternOptions {
  std::string_view delimiter;
  std::string_view prefix;
  bool ignore_case = false;
};

inline constexpr PatternOptions kDefaultOptions{"", ""};
inline constexpr PatternOptions kHostnameOptions{".", ""};
inline constexpr PatternOptions kPathnameOptions{"/", "/"};

// Validates and canonicalizes a fixed text piece of a pattern (it is given ASCII or UTF-8 text).
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode);

struct GeneratedRegexp {
  std::string source;  // ECMAScript syntax, for the 'v' flag
  std::vector<std::string> names;
};

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_pattern_string(std::string_view input);

}  // namespace trelmark::url::detail
