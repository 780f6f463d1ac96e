// One compiled component of a URL pattern: its normalized pattern string, regular expression and group names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "url/PatternParser.h"
#include "url/Regex.h"

namespace trelmark::url::detail {

struct PatternComponent {
  std::string pattern;
  Regex regex;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;

  static Result<PatternComponent> compile(std::string_view input, const EncodingCallback& encode,
                                          const PatternOptions& options);

  // Whether the component, as a protocol pattern, matches any special scheme.
  bool matches_special_scheme() const;
};

}  // namespace trelmark::url::detail
