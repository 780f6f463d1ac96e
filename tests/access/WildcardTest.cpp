// Shell-style wildcard matching of window and web-view labels.
#include <gtest/gtest.h>

#include "bridge/Wildcard.h"

namespace trelmark::bridge {
namespace {

// Checks wildcard_match over whole labels, counted in characters and not bytes. A star takes any
// run, even an empty one, a question mark takes exactly one character, and brackets take one from
// a list or range, or one outside it after a leading exclamation mark.
struct WildcardCase {
  const char* pattern;
  const char* text;
  bool matches;
};

TEST(Wildcard, MatchesWholeLabelsCaseSensitively) {
  // Matching *ab against aab works only if the star takes the first a, so settling for the
  // earliest fit is not enough. A closing bracket placed first is a plain member, and an unclosed
  // [ stands for itself.
  const WildcardCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main2", false},
      {"main", "xmain", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "main", false},
      {"*", "", true},
      {"*", "any label", true},
      {"m*", "main", true},
      {"*n", "main", true},
      {"m*n", "mn", true},
      {"m*n", "main2", false},
      {"main*", "main", true},
      {"*ab", "aab", true},
      {"a*a*a", "aaa", true},
      {"a*a*a", "aa", false},
      {"*b*c", "abxbxc", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"?", "\xC3\xA9", true},  // one character of two bytes
      {"??", "\xC3\xA9", false},
      {"[mw]ain", "wain", true},
      {"[mw]ain", "rain", false},
      {"[a-z]ain", "main", true},
      {"[a-z]ain", "Main", false},
      {"[!m]ain", "main", false},
      {"[!m]ain", "rain", true},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[\xC3\xA9]", "\xC3\xA9", true},
      {"[*]", "*", true},
      {"[*]", "a", false},
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"[ab", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << "'" << c.pattern << "' against '" << c.text << "'";
  }
}

}  // namespace
}  // namespace trelmark::bridge
