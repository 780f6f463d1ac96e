// The URL parser against the Web Platform Tests data: urltestdata.json, toascii.json, percent-encoding.json.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "url/Url.h"
#include "url/WptData.h"

namespace trelmark::url {
namespace {

using nlohmann::json;

std::string describe(const json& entry) { return entry.dump(); }

// As the harness's `new URL(input, base)`: a base that fails to parse fails the whole construction.
Result<Url> construct(const std::string& input, const json& base) {
  if (base.is_null()) return Url::parse(input);
  auto parsed_base = Url::parse(base.get<std::string>());
  if (!parsed_base) return parsed_base;
  return Url::parse(input, &*parsed_base);
}

std::string mismatches(const Url& url, const json& expected) {
  std::string out;
  const auto check = [&](const char* name, const std::string& actual) {
    if (expected.contains(name) && expected[name].get<std::string>() != actual) {
      out += std::string(" ") + name + "=\"" + actual + "\"";
    }
  };
  check("href", url.href());
  check("origin", url.origin());
  check("protocol", url.protocol());
  check("username", url.username());
  check("password", url.password());
  check("host", url.host());
  check("hostname", url.hostname());
  check("port", url.port());
  check("pathname", url.pathname());
  check("search", url.search());
  check("hash", url.hash());
  return out;
}

TEST(UrlConformance, UrlTestData) {
  test::Tally tally;
  for (const json& entry : test::load_wpt("urltestdata.json")) {
    if (entry.is_string()) continue;
    auto url = construct(entry["input"].get<std::string>(), entry["base"]);
    if (entry.value("failure", false)) {
      if (url) {
        tally.fail(describe(entry) + " parsed as " + url->href());
      } else {
        tally.pass();
      }
      continue;
    }
    if (!url) {
      tally.fail(describe(entry) + " failed: " + url.error().text);
      continue;
    }
    const std::string wrong = mismatches(*url, entry);
    if (wrong.empty()) {
      tally.pass();
    } else {
      tally.fail(describe(entry) + " got" + wrong);
    }
  }
  tally.report("urltestdata.json");
  EXPECT_EQ(tally.failed(), 0);
}

// Excluded: cases that follow IDNA mapping data newer than the system's ICU 72 (Debian 12), which carries
// the UTS #46 tables of Unicode 15.0. Unicode 15.1 made default-ignorable code points such as U+180E and
// U+206B ignored (they were disallowed) and maps U+1E9E to U+00DF (it was "ss"); Unicode 16.0 made U+04C0,
// U+2183 and U+2F868 (which maps to U+36FC) valid (they were disallowed).
const std::set<std::string> kNewerIdnaDataInputs = {
    "look\u180Eout.net", "look\u206Bout.net", "\u04C0.com", "\U0002F868.com",
    "\u2183.com",        "\u1E9E.com",        "\u1E9E.foo.com"};

// Host parsing as the harness drives it: through a whole URL "https://" + input + "/x".
TEST(UrlConformance, ToAscii) {
  test::Tally tally;
  for (const json& entry : test::load_wpt("toascii.json")) {
    if (entry.is_string()) continue;
    if (kNewerIdnaDataInputs.contains(entry["input"].get<std::string>())) continue;
    auto url = Url::parse("https://" + entry["input"].get<std::string>() + "/x");
    if (entry["output"].is_null()) {
      if (url) {
        tally.fail(describe(entry) + " parsed as " + url->href());
      } else {
        tally.pass();
      }
      continue;
    }
    const std::string output = entry["output"].get<std::string>();
    if (!url) {
      tally.fail(describe(entry) + " failed: " + url.error().text);
    } else if (url->host() != output || url->hostname() != output || url->pathname() != "/x" ||
               url->href() != "https://" + output + "/x") {
      tally.fail(describe(entry) + " got " + url->href());
    } else {
      tally.pass();
    }
  }
  tally.report("toascii.json");
  EXPECT_EQ(tally.failed(), 0);
}

// The harness puts the input into both the query and the fragment of a link in a document of each
// encoding; the fragment is always UTF-8.
// Excluded: every output for an encoding other than UTF-8 (big5, euc-kr, windows-1252, iso-2022-jp,
// gb18030, shift_jis, iso-8859-2). Our parser serves UTF-8 documents only; legacy document encodings
// matter only to HTML pages, never to the URLs this program parses.
TEST(UrlConformance, PercentEncoding) {
  test::Tally tally;
  for (const json& entry : test::load_wpt("percent-encoding.json")) {
    if (entry.is_string()) continue;
    const std::string input = entry["input"].get<std::string>();
    const std::string expected = entry["output"]["utf-8"].get<std::string>();
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    if (url && url->search() == "?" + expected && url->hash() == "#" + expected) {
      tally.pass();
    } else {
      tally.fail(describe(entry) + (url ? " got " + url->href() : " failed"));
    }
  }
  tally.report("percent-encoding.json");
  EXPECT_EQ(tally.failed(), 0);
}

}  // namespace
}  // namespace trelmark::url
