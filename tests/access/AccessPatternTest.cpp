// Remote URL patterns: compiled from a site's text with search, hash, path and port widened.
#include <gtest/gtest.h>

#include "bridge/AccessPattern.h"

namespace trelmark::bridge {
namespace {

// Checks RemotePattern from compiling a site's text to matching page URLs against it. Parts that
// the text leaves out, or gives as a bare root path or an empty search or hash, accept anything,
// while parts it does name must match as written. Each row compiles its own pattern, so rows do
// not depend on one another.
struct PatternCase {
  const char* pattern;
  const char* url;
  bool accepted;
};

TEST(RemotePattern, BareSiteTextCoversTheWholeSite) {
  const PatternCase cases[] = {
      {"https://site.example", "https://site.example", true},
      {"https://site.example", "https://site.example/", true},
      {"https://site.example", "https://site.example/any/path?q#f", true},
      {"https://site.example", "https://site.example?q", true},
      {"https://site.example", "https://site.example#f", true},
      {"https://site.example", "https://site.example:47443/x", true},
      {"https://site.example", "https://user:pw@site.example/", true},
      {"https://site.example", "http://site.example/", false},
      {"https://site.example", "https://other.example/", false},
      // A root path and an empty search and hash say no more than the bare text.
      {"https://site.example/", "https://site.example/any/path?q#f", true},
      {"https://site.example/?#", "https://site.example/any/path?q#f", true},
      // What the text does name stays as narrow as written.
      {"https://site.example/app", "https://site.example/app?q#f", true},
      {"https://site.example/app", "https://site.example/app/x", false},
      {"https://site.example/app", "https://site.example/", false},
      {"https://site.example/x?v=1", "https://site.example/x?v=1", true},
      {"https://site.example/x?v=1", "https://site.example/x?v=2", false},
      {"https://site.example:8443", "https://site.example:8443/x", true},
      {"https://site.example:8443", "https://site.example/x", false},
      {"https://site.example:8443", "https://site.example:47443/x", false},
  };
  for (const auto& c : cases) {
    auto pattern = RemotePattern::compile(c.pattern);
    // Stops the test on a failed compile, because the lines below read the pattern through the
    // result.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().text;
    // The widening does not show in source(), which returns the text exactly as given; the access
    // table tests identify entries by it.
    EXPECT_EQ(pattern->source(), c.pattern);
    EXPECT_EQ(pattern->accepts(c.url), c.accepted) << c.pattern << " against " << c.url;
  }
}

TEST(RemotePattern, UrlsThatDoNotParseAreNoMatch) {
  // This pattern takes any https host, so the refusals below come from the URL: port 99999, for
  // one, is above the limit of 65535 and fails to parse.
  auto pattern = RemotePattern::compile("https://*");
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->accepts("https://site.example/"));
  EXPECT_FALSE(pattern->accepts("https://site.example:99999/"));
  EXPECT_FALSE(pattern->accepts("not a url"));
  EXPECT_FALSE(pattern->accepts(""));
}

TEST(RemotePattern, TextThatIsNoPatternFailsNamingIt) {
  // Two texts open a group that is never closed, and the third has no scheme, with no base URL to
  // supply one.
  for (const char* text : {"https://site.example/(", "https://site.(example", "site.example"}) {
    auto pattern = RemotePattern::compile(text);
    ASSERT_FALSE(pattern) << text;
    EXPECT_NE(pattern.error().text.find(text), std::string::npos) << pattern.error().text;
  }
}

}  // namespace
}  // namespace trelmark::bridge
