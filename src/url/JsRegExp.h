// Reads an ECMAScript regular expression (with the 'v' flag) and writes an equivalent PCRE2 pattern.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::url::detail {

// The PCRE2 options the translated pattern is written for; add PCRE2_CASELESS for the 'i' flag.
// (DOLLAR_ENDONLY: "$" never matches before a final newline; MATCH_UNSET_BACKREF: a reference to a group
// that did not take part matches the empty string, as in ECMAScript.)
std::uint32_t js_regexp_compile_options();

// Translates `source` (UTF-8) read with the 'v' flag: ECMAScript's "." and "\s" become explicit classes,
// set operations ([A--B], [A&&B]) become lookarounds, named groups become numbered ones, and what
// ECMAScript rejects (PCRE2-only syntax such as (?R) or \H, lone braces, unknown escapes) fails.
// Also fails on the constructs PCRE2 cannot express: class strings of more than one code point (\q{ab}),
// escapes inside group names, and counts above 65535.
Result<std::string> js_regexp_to_pcre2(std::string_view source);

}  // namespace trelmark::url::detail
