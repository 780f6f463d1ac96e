// What the conformance data does not reach: percent-decoding helpers, ill-formed UTF-8 input, IDNA failures.
#include <gtest/gtest.h>

#include <string>

#include "url/PercentEncoding.h"
#include "url/Url.h"

namespace trelmark::url {
namespace {

TEST(PercentDecode, DecodesHexPairsAndKeepsEverythingElse) {
  EXPECT_EQ(percent_decode("plugin%3Anotification%7Cnotify"), "plugin:notification|notify");
  EXPECT_EQ(percent_decode("%25%s%1G%"), "%%s%1G%");  // only "%" + two hex digits is an escape
  EXPECT_EQ(percent_decode("%4a%4A"), "JJ");
  EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
  EXPECT_EQ(percent_decode("%C3"), "\xC3");  // bytes, not text
}

TEST(PercentDecode, LossyUtf8ReplacesEachIllFormedSubpart) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"caf%C3%A9", "caf\u00E9"},
      {"%F0%9F%92%A9", "\U0001F4A9"},
      {"a%FFb", "a\uFFFDb"},                // never a UTF-8 byte
      {"%E2%82", "\uFFFD"},                 // truncated: one replacement for the maximal subpart
      {"%E2%82x", "\uFFFDx"},
      {"%C0%AF", "\uFFFD\uFFFD"},           // overlong: each byte on its own
      {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"%F4%90%80%80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xFF%41", "\uFFFDA"},               // raw ill-formed bytes in the input as well
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode_utf8_lossy(c.input), c.expected) << c.input;
}

TEST(PercentEncode, UsesUpperCaseHexAndTheSetsNesting) {
  EXPECT_EQ(utf8_percent_encode("Say what\u203D", EncodeSet::Userinfo), "Say%20what%E2%80%BD");
  EXPECT_EQ(utf8_percent_encode("a/b?c", EncodeSet::Path), "a/b%3Fc");
  EXPECT_EQ(utf8_percent_encode("a/b?c", EncodeSet::Userinfo), "a%2Fb%3Fc");
  EXPECT_EQ(utf8_percent_encode("'`", EncodeSet::Query), "'`");
  EXPECT_EQ(utf8_percent_encode("'`", EncodeSet::SpecialQuery), "%27`");
  EXPECT_EQ(utf8_percent_encode("'`", EncodeSet::Fragment), "'%60");
}

// The parser takes UTF-8; ill-formed bytes count as U+FFFD wherever they appear.
TEST(UrlParse, IllFormedUtf8BecomesReplacementCharacters) {
  auto url = Url::parse("https://example.com/a\xFF?q=\xC3#\xE2\x82");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://example.com/a%EF%BF%BD?q=%EF%BF%BD#%EF%BF%BD");
  EXPECT_FALSE(Url::parse("https://exa\xFFmple.com/"));  // U+FFFD is not allowed in a domain
}

TEST(UrlParse, FailuresCarryTheirKind) {
  EXPECT_EQ(Url::parse("/relative").error().text, "relative URL without a base");
  EXPECT_EQ(Url::parse("https://exa mple.com/").error().text, "invalid host");
  EXPECT_EQ(Url::parse("https://example.com:65536/").error().text, "invalid port");
  EXPECT_EQ(Url::parse("https://example.com:8o/").error().text, "invalid port");
}

// Non-ASCII domains go through ICU's UTS #46 ToASCII; its errors fail the host, except the hyphen and
// length checks that the URL standard leaves off.
TEST(UrlParse, IdnaProcessing) {
  struct Case {
    const char* host;
    const char* expected;  // nullptr: the host does not parse
  };
  const Case cases[] = {
      {"B\u00FCcher.example", "xn--bcher-kva.example"},
      {"\u2615.example", "xn--53h.example"},
      {"\uFF21\uFF22.example", "ab.example"},                      // full-width letters map to ASCII
      {"-\u00E9-.example", "xn-----bja.example"},                  // leading and trailing hyphens allowed
      {"\u00E9.example.", "xn--9ca.example."},                     // the root label stays
      {"a\u200Db.example", nullptr},                               // CheckJoiners: ZWJ without a virama
      {"\u05D0a.example", nullptr},                               // CheckBidi: a left-to-right letter in an RTL label
      {"xn--a.\u00E9", nullptr},                                   // invalid Punycode in a non-ASCII name
      {"\u00E9%25.example", nullptr},                              // "%" survives mapping: forbidden
  };
  for (const Case& c : cases) {
    auto url = Url::parse(std::string("https://") + c.host + "/");
    if (c.expected == nullptr) {
      EXPECT_FALSE(url) << c.host << " parsed as " << url->href();
    } else {
      ASSERT_TRUE(url) << c.host;
      EXPECT_EQ(url->hostname(), c.expected) << c.host;
    }
  }
}

TEST(UrlParse, LongDomainLabelsAreAccepted) {
  const std::string label(70, 'a');  // over DNS's 63-byte label limit, which URLs do not enforce
  auto url = Url::parse("https://" + label + "\u00E9.example/");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->hostname().starts_with("xn--"));
}

}  // namespace
}  // namespace trelmark::url
