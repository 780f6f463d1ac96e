// Content-Length: which raw header values announce a length.
#include "base/ContentLength.h"

#include <gtest/gtest.h>

#include <string>

namespace trelmark {
namespace {

TEST(ContentLength, AcceptsOnlyAnOptionalPlusAndDigitsThatFit) {
  // The limit is 2^64 - 1: one more gives no value instead of wrapping round to 0. Leading zeros
  // do not change the value, so 00012 is 12. Spaces and tabs are refused, not trimmed.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"+1048576", 1048576},
      {"00012", 12},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"+-5", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"5abc", std::nullopt},
      {"0x5", std::nullopt},
      {"1 2", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"\t5", std::nullopt},
      {"5,5", std::nullopt},
      {"\xEF\xBC\x95", std::nullopt},  // a full-width digit five
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    // The comparison is between optionals, so a length of zero from "0" stays distinct from no
    // length at all, as from "" or "+".
    EXPECT_EQ(parse_content_length(raw), expected);
  }
}

}  // namespace
}  // namespace trelmark
