// Shell-style wildcard patterns, matched against whole window and web-view labels.
#pragma once

#include <string_view>

namespace trelmark::bridge {

// Whether `pattern` matches all of `text`, case-sensitively, one UTF-8 character at a time:
// "*" matches any run of characters (none included), "?" exactly one, "[...]" one character of a set
// (ranges such as "a-z"; a leading "!" negates; a "]" right after "[" or "[!" is a member). Every other
// character, an unclosed "[" included, matches itself; there is no escape character ("[*]" matches a "*").
// Written here rather than taken from fnmatch(3) so that no locale can change what a range contains.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace trelmark::bridge
