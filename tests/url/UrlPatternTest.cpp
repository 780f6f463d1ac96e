// URL patterns as the access check uses them: parse a constructor string, widen components, compile, test.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "url/UrlPattern.h"

namespace trelmark::url {
namespace {

TEST(ParseConstructorString, LeavesUnnamedComponentsAbsent) {
  auto init = parse_constructor_string("https://*.example.com");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "*.example.com");
  EXPECT_EQ(init->port, "");  // a hostname without a port means the default port
  EXPECT_FALSE(init->username);
  EXPECT_FALSE(init->password);
  EXPECT_FALSE(init->pathname);
  EXPECT_FALSE(init->search);
  EXPECT_FALSE(init->hash);
  EXPECT_FALSE(init->base_url);
}

TEST(ParseConstructorString, SplitsEveryComponent) {
  // An unescaped ":pass" would be a named group inside the user name.
  auto init = parse_constructor_string("https://user\\:pass@example.com:8080/a/:id/b?q=1#top");
  ASSERT_TRUE(init);
  const UrlPatternInit expected{"https", "user", "pass", "example.com", "8080", "/a/:id/b", "q=1", "top", {}};
  EXPECT_EQ(*init, expected);
}

TEST(ParseConstructorString, RelativeStringsAndErrors) {
  auto relative = parse_constructor_string("/path?x");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->protocol);
  EXPECT_EQ(relative->pathname, "/path");
  EXPECT_EQ(relative->search, "x");
  auto modifier = parse_constructor_string("/books/:id?x");  // "?" right after a group is its modifier
  ASSERT_TRUE(modifier);
  EXPECT_EQ(modifier->pathname, "/books/:id?x");
  EXPECT_FALSE(modifier->search);
  EXPECT_FALSE(parse_constructor_string("(caf\u00E9)://x"));  // the protocol's regexp must be ASCII
}

// The pattern of a constructor string with its path (when empty or "/"), search and hash left open ("*"); the
// port stays as the string fixed it.
UrlPattern with_open_path_search_and_hash(std::string_view text) {
  UrlPatternInit init = parse_constructor_string(text).value();
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  if (!init.pathname || init.pathname->empty() || init.pathname == "/") init.pathname = "*";
  return UrlPattern::create(init).value();
}

TEST(UrlPattern, SiteAndSubdomainPatternsWithOpenPathSearchAndHash) {
  const UrlPattern site = with_open_path_search_and_hash("https://trelmark.in");
  const UrlPattern subdomains = with_open_path_search_and_hash("https://*.trelmark.in");
  struct Case {
    const char* url;
    bool site;
    bool subdomain;
  };
  const Case cases[] = {
      {"https://trelmark.in", true, false},
      {"https://trelmark.in/app/board?id=4#card", true, false},
      {"https://TRELMARK.in:443/x", true, false},
      {"https://user:pw@trelmark.in/", true, false},  // user name and password stay open
      {"https://a.trelmark.in/", false, true},
      {"https://a.b.trelmark.in/deep/path", false, true},
      {"http://trelmark.in/", false, false},
      {"wss://trelmark.in/", false, false},
      {"https://trelmark.in.evil.example/", false, false},
      {"https://eviltrelmark.in/", false, false},
      {"https://trelmark.in@evil.example/", false, false},  // the site's name as a user name
      {"https://evil.example/#.trelmark.in", false, false},
      {"https://evil.example\\.trelmark.in/", false, false},  // a backslash ends an https host
      {"https://trelmark.in:8443/", false, false},  // the constructor string fixed the default port
      {"not a url", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(site.test(c.url).value(), c.site) << c.url;
    EXPECT_EQ(subdomains.test(c.url).value(), c.subdomain) << c.url;
    if (auto parsed = Url::parse(c.url)) {  // one parse for both patterns
      EXPECT_EQ(site.test(*parsed).value(), c.site) << c.url;
      EXPECT_EQ(subdomains.test(*parsed).value(), c.subdomain) << c.url;
    }
  }
}

TEST(UrlPattern, ExecReportsInputsAndGroups) {
  auto pattern = UrlPattern::create("https://:sub.example.com/books/:id(\\d+){/:rest}?");
  ASSERT_TRUE(pattern);
  auto result = pattern->exec("https://api.example.com/books/42").value();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->hostname.input, "api.example.com");
  ASSERT_EQ(result->hostname.groups.size(), 1u);
  EXPECT_EQ(result->hostname.groups[0], (std::pair<std::string, std::optional<std::string>>{"sub", "api"}));
  EXPECT_EQ(result->pathname.input, "/books/42");
  ASSERT_EQ(result->pathname.groups.size(), 2u);
  EXPECT_EQ(result->pathname.groups[0].second, "42");
  EXPECT_FALSE(result->pathname.groups[1].second);  // the optional group took no part
  EXPECT_FALSE(pattern->exec("https://api.example.com/books/x").value());
  EXPECT_TRUE(pattern->has_regexp_groups());
}

TEST(UrlPattern, MatchesInitsAndRelativeUrls) {
  auto pattern = UrlPattern::create(UrlPatternInit{.pathname = "/docs/*"}, UrlPatternOptions{.ignore_case = true});
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->protocol(), "*");
  EXPECT_TRUE(pattern->test(UrlPatternInit{.pathname = "/DOCS/a b"}).value());
  EXPECT_TRUE(pattern->test("guide", "https://example.com/docs/").value());
  EXPECT_FALSE(pattern->test("../guide", "https://example.com/docs/").value());
  EXPECT_FALSE(pattern->test(UrlPatternInit{.port = "not a port"}).value());  // does not canonicalize
}

TEST(UrlPattern, CreationFailures) {
  EXPECT_FALSE(UrlPattern::create("/relative"));                          // no protocol and no base
  EXPECT_FALSE(UrlPattern::create("/relative", ""));                      // a base that is no URL
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.pathname = "/:a/:a"}));  // duplicate group name
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.pathname = "/(\\m)"}));   // invalid regular expression
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.hostname = "bad host"}));
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{.port = "99999"}));
  EXPECT_TRUE(UrlPattern::create("/relative", "https://example.com"));
}

// A pattern owns its compiled expressions; moving it keeps them working and leaves nothing shared.
TEST(UrlPattern, MovesWithItsCompiledExpressions) {
  auto created = UrlPattern::create("https://example.com/:x");
  ASSERT_TRUE(created);
  UrlPattern moved = std::move(*created);
  std::vector<UrlPattern> patterns;
  patterns.push_back(std::move(moved));
  EXPECT_TRUE(patterns[0].test("https://example.com/y").value());
}

}  // namespace
}  // namespace trelmark::url
