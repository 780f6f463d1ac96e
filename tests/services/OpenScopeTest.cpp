// The open pattern (default and configured) and the program names that "with" accepts.
#include <gtest/gtest.h>

#include "services/OpenScope.h"

namespace trelmark::services {
namespace {

TEST(OpenPattern, DefaultPatternAcceptsWebMailAndPhoneLinksAnchoredAtTheStart) {
  struct Case {
    const char* path;
    bool opens;
  };
  const Case cases[] = {
      {"https://trelmark.in/docs", true},
      {"https://", false},
      {"http://a", false},  // after the word character the pattern needs one more character
      {"http://ab", true},
      {"https://éxample.org", true},  // Unicode word characters count
      {"https://-example.org", false},
      {"mailto:ada@example.org", true},
      {"mailto:", false},
      {"tel:5550100", true},
      {"tel:", false},
      {"ftp://example.org/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://example.org", false},  // a match further on is not enough
      {"xhttps://example.org", false},
      {"HTTPS://example.org", false},
  };
  // The result has two layers: the outer one tells success from error, the inner one whether there
  // is a pattern. Both must hold before the double dereference below.
  auto pattern = open_pattern_for(nullptr);
  ASSERT_TRUE(pattern && *pattern);
  EXPECT_EQ((*pattern)->text(), R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  for (const auto& [path, opens] : cases) EXPECT_EQ((*pattern)->matches(path), opens) << path;
}

TEST(OpenPattern, SettingSelectsDefaultNoneOrAFullyAnchoredPattern) {
  auto by_true = open_pattern_for(true);
  ASSERT_TRUE(by_true && *by_true);
  EXPECT_EQ((*by_true)->text(), kDefaultOpenPattern);

  // Turning the setting off is a success without a pattern, which a caller must tell apart from a
  // failed setting.
  auto by_false = open_pattern_for(false);
  ASSERT_TRUE(by_false);
  EXPECT_FALSE(*by_false);

  // The anchors must enclose the whole alternation. Put around the bare text, ^ would bind to the
  // https part and $ to the mailto part, and the javascript text below would match through its
  // "mailto:x')" tail.
  auto custom = open_pattern_for("https://a\\.example/.*|mailto:.+");
  ASSERT_TRUE(custom && *custom);
  EXPECT_TRUE((*custom)->matches("https://a.example/page"));
  EXPECT_TRUE((*custom)->matches("mailto:x"));
  // Both ends hold for every alternative.
  EXPECT_FALSE((*custom)->matches("javascript:open('mailto:x')"));
  EXPECT_FALSE((*custom)->matches("https://a.example/page\nmore"));

  // A pattern that does not compile fails in the outer layer, and its message quotes the source
  // text.
  auto broken = open_pattern_for("(unclosed");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text.find("(unclosed"), std::string::npos);
  EXPECT_FALSE(open_pattern_for(5));
}

TEST(OpenPattern, ValidationMessageNamesThePattern) {
  EXPECT_EQ(failed_validation_message(kDefaultOpenPattern),
            R"(Scoped command argument at position 0 was found, but failed regex validation )"
            R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
}

TEST(OpenWith, ProgramNamesMapToApplicationsWithoutRegardToCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"open", "open"},           {"START", "start"},           {"xdg-open", "xdg-open"},
      {"gio", "gio"},             {"gnome-open", "gnome-open"}, {"Kde-Open", "kde-open"},
      {"wslview", "wslview"},     {"firefox", "Firefox"},       {"Chrome", "Google Chrome"},
      {"google chrome", "Google Chrome"}, {"Google Chrome", "Google Chrome"}, {"chromium", "Chromium"},
      {"Safari", "Safari"},       {"sAfArI", "Safari"},
  };
  // Lookup ignores case but returns one fixed spelling, so "Chrome" and "google chrome" both give
  // "Google Chrome".
  for (const auto& [name, application] : cases) {
    auto found = application_for(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(*found, application) << name;
  }
  // Nothing is trimmed or collapsed: a doubled, missing or trailing space makes another name.
  for (const char* unknown : {"opera", "google  chrome", "googlechrome", "", "safari "}) {
    auto refused = application_for(unknown);
    ASSERT_FALSE(refused) << unknown;
    EXPECT_EQ(refused.error().text, "unknown program " + std::string(unknown));
  }
}

TEST(OpenWith, MacOpenCommandPassesThePathAsOneArgument) {
  // Space, semicolon and tilde stay inside one argument element.
  EXPECT_EQ(mac_open_command("https://a.example/x y;rm -rf ~", std::nullopt),
            (std::vector<std::string>{"/usr/bin/open", "https://a.example/x y;rm -rf ~"}));
  EXPECT_EQ(mac_open_command("https://a.example", "Safari"),
            (std::vector<std::string>{"/usr/bin/open", "https://a.example", "-a", "Safari"}));
}

}  // namespace
}  // namespace trelmark::services
