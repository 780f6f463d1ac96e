// The ECMAScript ('v' flag) to PCRE2 translation: ECMAScript's matching rules, and what it must reject.
#include <gtest/gtest.h>

#include <string>

#include "url/Regex.h"

namespace trelmark::url::detail {
namespace {

struct MatchCase {
  const char* source;
  const char* subject;
  bool matches;
};

class RegexMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatch, MatchesAsEcmaScriptDoes) {
  const MatchCase& c = GetParam();
  auto regex = Regex::compile(c.source, false);
  ASSERT_TRUE(regex) << c.source;
  auto matched = regex->match(c.subject);
  ASSERT_TRUE(matched);
  EXPECT_EQ(*matched, c.matches) << c.source << " on \"" << c.subject << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Translation, RegexMatch,
    testing::Values(
        // "." excludes exactly the four line terminators; "$" is the very end, not before a final "\n".
        MatchCase{"^a.c$", "a\tc", true}, MatchCase{"^a.c$", "a\nc", false},
        MatchCase{"^a.c$", "a\u2028c", false}, MatchCase{"^a.c$", "a\u0085c", true},
        MatchCase{"^a$", "a\n", false}, MatchCase{"^(?s:a.c)$", "a\nc", true},
        MatchCase{"^a\\n(?m:^b$)", "a\nb", true}, MatchCase{"^a(?m:$)", "a\rb", true},
        MatchCase{"^a(?m:$)", "a\u0085", false},
        // "\s" is ECMAScript's white space: U+3000 and U+FEFF are in it, U+0085 is not.
        MatchCase{"^\\s\\s$", "\u3000\uFEFF", true}, MatchCase{"^\\s$", "\u0085", false},
        MatchCase{"^[\\S]$", "\u0085", true}, MatchCase{"^\\d+\\w$", "12\u00E9", false},
        // Set operations and the empty classes of the 'v' flag.
        MatchCase{"^[[a-z]--[aeiou]]+$", "bcd", true}, MatchCase{"^[[a-z]--[aeiou]]+$", "bad", false},
        MatchCase{"^[\\d&&[0-4]]$", "3", true}, MatchCase{"^[\\d&&[0-4]]$", "7", false},
        MatchCase{"^[^[a-c][x-z]]$", "d", true}, MatchCase{"^[^[a-c][x-z]]$", "y", false},
        MatchCase{"^[^]$", "\n", true}, MatchCase{"^[]?$", "", true}, MatchCase{"^[]$", "a", false},
        MatchCase{"^[\\q{a|b}\\-]+$", "ab-ba", true}, MatchCase{"^[\\w--\\d]+$", "ab_", true},
        // A reference to a group that took no part matches the empty string.
        MatchCase{"^(a)?\\1b$", "b", true}, MatchCase{"^\\k<x>(?<x>a)$", "a", true},
        MatchCase{"^(?<x>a)\\k<x>$", "aa", true},
        // Escapes, including surrogate pairs written as two \u escapes.
        MatchCase{"^\\u{1F4A9}\\uD83D\\uDCA9$", "\U0001F4A9\U0001F4A9", true}, MatchCase{"^\\x41\\cJ$", "A\n", true},
        MatchCase{"^\\/\\.\\$$", "/.$", true}, MatchCase{"^\\p{Lu}\\P{Lu}$", "\u00C9e", true},
        MatchCase{"^\\p{Script=Greek}+$", "\u03B1\u03B2", true},
        MatchCase{"^a{2,3}$", "aaaa", false}, MatchCase{"^(?i:ab)c$", "ABc", true},
        MatchCase{"^(?i:ab)c$", "ABC", false}, MatchCase{"^(?=a)[a-c]\\b", "a", true}));

TEST(Regex, CapturesAndUnsetGroups) {
  auto regex = Regex::compile("^(a)|(b)$", false);
  ASSERT_TRUE(regex);
  std::vector<std::optional<std::string>> groups;
  ASSERT_TRUE(regex->match("b", &groups).value());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_FALSE(groups[0].has_value());  // undefined, not ""
  EXPECT_EQ(groups[1], "b");
}

TEST(Regex, IgnoreCaseFoldsBeyondAscii) {
  auto regex = Regex::compile("^[a-z\u00E9]+$", true);
  ASSERT_TRUE(regex);
  EXPECT_TRUE(regex->match("AB\u00C9").value());
}

// Syntax that ECMAScript's 'v' flag rejects must not compile, even where PCRE2 would accept it; the last
// group are valid ECMAScript that PCRE2 cannot express, rejected rather than matched differently.
TEST(Regex, RejectsWhatEcmaScriptRejects) {
  const char* const invalid[] = {
      "a{", "a}", "]", "a**", "*a", "(?R)", "\\H", "\\m", "\\01", "\\c1", "(a)\\2", "\\k<nope>",
      "(?<n>a)(?<n>b)", "[a-]", "[(]", "[a&&&b]", "[ab--c]", "[a--b&&c]", "[aa&&b]", "[&&a]", "a{3,2}",
      "\\u{110000}", "(?-:a)", "(?ii:a)", "(?P<n>a)", "^*", "(?=a)*", "\\p{NotAProperty}", "[\\d-z]", "(",
      ")", "[a",
      "(?<=a+)b", "[\\q{ab}]", "a{70000}"};
  for (const char* source : invalid) EXPECT_FALSE(Regex::compile(source, false)) << source;
}

// The engine's match limit ends a catastrophic backtrack with an error instead of running on.
TEST(Regex, ExponentialBacktrackingFailsInsteadOfHanging) {
  auto regex = Regex::compile("^(a|a)*b$", false);
  ASSERT_TRUE(regex);
  EXPECT_FALSE(regex->match(std::string(40, 'a') + "bc"));
}

}  // namespace
}  // namespace trelmark::url::detail
