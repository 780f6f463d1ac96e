// Compiling a component: parse the pattern string, generate and compile its regular expression.
#include "url/PatternComponent.h"

#include "url/UrlParser.h"

namespace trelmark::url::detail {

// Turns a pattern string into a matcher by parsing it into parts and generating both the regular
// expression and the normalized pattern string from that one list, passing on the first error from
// parsing or regex compilation.
Result<PatternComponent> PatternComponent::compile(std::string_view input, const EncodingCallback& encode,
                                                   const PatternOptions& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::unexpected(std::move(parts.error()));
  GeneratedRegexp generated = generate_regexp(*parts, options);
  auto regex = Regex::compile(generated.source, options.ignore_case);
  if (!regex) return std::unexpected(std::move(regex.error()));
  bool has_regexp_groups = false;
  // A written "(.*)" does not count, because the parser has already turned it into a FullWildcard
  // part.
  for (const Part& part : *parts) has_regexp_groups = has_regexp_groups || part.type == PartType::Regexp;
  return PatternComponent{generate_pattern_string(*parts, options), std::move(*regex), std::move(generated.names),
                          has_regexp_groups};
}

bool PatternComponent::matches_special_scheme() const {
  for (const SpecialScheme& scheme : kSpecialSchemes) {
    // A match that ends in an error counts as no match.
    const Result<bool> matched = regex.match(scheme.name);
    if (matched && *matched) return true;
  }
  return false;
}

}  // namespace trelmark::url::detail
