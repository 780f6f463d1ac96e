// SemVer: strict parsing, canonical text, and the update order with build metadata as the last key.
#include "base/SemVer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelmark {
namespace {

// Turns text the test relies on into a version. It returns a value, so it cannot use ASSERT, which
// needs a void function; a text that does not parse is recorded as a failure and the test goes on
// with a default SemVer.
SemVer must_parse(std::string_view text) {
  auto v = SemVer::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().text);
  return v.value_or(SemVer{});
}

TEST(SemVer, ParsesEveryPartAndWritesItBackCanonically) {
  struct Case {
    std::string text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // Pre-release identifiers are kept as text, so one of 23 digits is accepted although a version
  // number must fit 64 bits. 0A may begin with a zero because it is not purely numeric. Only the
  // first hyphen after the patch number opens the pre-release; later ones belong to the
  // identifiers, and one after a plus belongs to the build metadata.
  const Case cases[] = {
      {"0.1.0", 0, 1, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"18446744073709551615.0.0", 18446744073709551615u, 0, 0, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
      {"1.0.0-99999999999999999999999", 1, 0, 0, {"99999999999999999999999"}, {}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0+0001.007", 1, 0, 0, {}, {"0001", "007"}},  // build metadata may keep leading zeros
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SemVer v = must_parse(c.text);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
    EXPECT_EQ(v.pre_release, c.pre);
    EXPECT_EQ(v.build, c.build);
    // No separate canonical column is needed: the text written must equal the text read, down to
    // the leading zeros in build metadata.
    EXPECT_EQ(v.to_string(), c.text);
  }
}

TEST(SemVer, RejectsWhatIsNotAStrictVersionWithAMessageSayingWhere) {
  // The wording tells how far parsing got: "while parsing" means the part had not begun, as with
  // '!' in 1.2.3-!, and "after" means it had, as with '_' in 1.2.3-a_b. Bytes outside printable
  // ASCII are given by number, so C3 appears as 195. The last text is built with an explicit
  // length of 6, because a plain literal would end at the zero byte and leave the valid version
  // 1.2.3.
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty string, expected a semantic version"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"V1.2.3", "unexpected character 'V' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2", "unexpected end of input after minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1..3", "unexpected character '.' while parsing minor version number"},
      {"1.2.3.4", "unexpected character '.' after patch version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.00", "invalid leading zero in patch version number"},
      {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
      {"1.99999999999999999999.0", "value of minor version number exceeds 18446744073709551615"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a.", "empty identifier segment in pre-release identifier"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-rc.00", "invalid leading zero in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+a..b", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier"},
      {"1.2.3-!", "unexpected character '!' while parsing pre-release identifier"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata"},
      {"1.2.3-\xC3\xA9", "unexpected character (byte 195) while parsing pre-release identifier"},
      {std::string("1.2.3\0", 6), "unexpected character (byte 0) after patch version number"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto v = SemVer::parse(text);
    ASSERT_FALSE(v) << v->to_string();
    EXPECT_EQ(v.error().text, message);
  }
}

// Every version is below every later one in this list; the order must agree with it for every pair.
TEST(SemVer, UpdateOrderIsPrecedenceThenBuildMetadata) {
  // A version's position is its expected rank, so a new entry must go in its exact place and none
  // may appear twice. Among numeric build identifiers the value decides first and the leading
  // zeros second: 2, 02 and 002 all come before 10.
  const std::vector<std::string> ascending = {
      "0.0.9",
      "0.1.0-0",
      "0.1.0-1",
      "0.1.0-2",
      "0.1.0-10",             // numeric identifiers by value
      "0.1.0-Zeta",           // numeric below alphanumeric; ASCII puts upper case first
      "0.1.0-alpha",
      "0.1.0-alpha.1",        // more identifiers, all shared ones equal: greater
      "0.1.0-alpha.beta",
      "0.1.0-beta",
      "0.1.0-rc.1",
      "0.1.0-rc.1+build",     // build metadata decides between otherwise equal versions
      "0.1.0",                // a release above its pre-releases
      "0.1.0+1",              // any build metadata above none
      "0.1.0+2",
      "0.1.0+02",             // equal values: more leading zeros greater
      "0.1.0+002",
      "0.1.0+10",
      "0.1.0+a",
      "0.1.0+a.1",
      "0.1.0+b",
      "0.1.1",
      "0.2.0-beta",
      "0.2.0",
      "0.10.0",
      "1.0.0",
      "18446744073709551615.0.0",
  };
  std::vector<SemVer> versions;
  for (const auto& text : ascending) versions.push_back(must_parse(text));
  for (std::size_t i = 0; i < versions.size(); ++i) {
    // Starting from 0 and not from i + 1 compares each pair both ways round and each version with
    // itself, so an order that is right in one direction only is caught.
    for (std::size_t j = 0; j < versions.size(); ++j) {
      SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
      EXPECT_EQ(compare(versions[i], versions[j]), j == i ? std::strong_ordering::equal
                                                   : i < j  ? std::strong_ordering::less
                                                            : std::strong_ordering::greater);
      // Equality has to agree with the order: 0.1.0+2 and 0.1.0+02 have the same numeric value but
      // rank apart, so they must not be equal.
      EXPECT_EQ(versions[i] == versions[j], i == j);
    }
  }
}

TEST(SemVer, ReleasesNewerThanTheRunningVersionAreThoseAboveIt) {
  const SemVer current = must_parse("0.1.0");
  // Build metadata alone makes a version newer here, as 0.1.0+1 shows, although SemVer precedence
  // ignores it. A pre-release of a later version also counts as newer, while one of the running
  // version does not, because it ranks below its release.
  const std::pair<std::string, bool> cases[] = {
      {"0.1.0", false}, {"0.1.1", true}, {"0.2.0-beta", true}, {"0.1.0+1", true}, {"0.1.0-rc.1", false}, {"0.0.9", false},
  };
  for (const auto& [text, newer] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(must_parse(text) > current, newer);
  }
}

// The downgrade rule offers any version that differs from the running one in any part.
TEST(SemVer, EqualityLooksAtEveryPart) {
  const SemVer current = must_parse("0.1.0");
  EXPECT_EQ(current, must_parse("0.1.0"));
  // Versions both below the running one (0.0.9, 0.1.0-rc.1) and above it (0.1.0+1, 0.1.1, 1.1.0)
  // must count as different.
  for (const char* other : {"0.0.9", "0.1.0+1", "0.1.0-rc.1", "1.1.0", "0.1.1"}) {
    SCOPED_TRACE(other);
    EXPECT_NE(must_parse(other), current);
  }
  // Build identifiers are compared as written, not as numbers, so 01 and 1 differ.
  EXPECT_NE(must_parse("0.1.0+01"), must_parse("0.1.0+1"));
  EXPECT_EQ(must_parse("1.2.3-rc.1+b.7"), must_parse("1.2.3-rc.1+b.7"));
}

}  // namespace
}  // namespace trelmark
