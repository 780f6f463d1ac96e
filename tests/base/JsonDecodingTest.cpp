// Integer decoding: every width's range, and the width each refusal names.
#include "base/JsonDecoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trelmark {
namespace {

// Flattens a decoding result into one string, the error text or the word "decoded", so that
// results for different types T have one signature and can share a table.
template <typename T>
std::string refusal(const char* text) {
  auto decoded = decode<T>(Json::parse(text));
  return decoded ? "decoded" : decoded.error().text;
}

TEST(JsonDecoding, IntegersOutsideTheirWidthNameTheWidth) {
  struct Case {
    // Holds one instantiation of refusal; std::function hides the type T, which differs from row
    // to row.
    std::function<std::string(const char*)> decode;
    const char* input;
    const char* expected;
  };
  // The numbers sit at or just past the edge of a width: 255 fits 8 unsigned bits and 256 does
  // not. 9223372036854775808 is 2^63, one above the signed 64-bit maximum. A value of the wrong
  // JSON type is refused as "invalid type", not "invalid value", and an array passes on its
  // element's message unchanged.
  const std::vector<Case> cases = {
      {refusal<std::uint8_t>, "255", "decoded"},
      {refusal<std::uint8_t>, "256", "invalid value: integer `256`, expected an 8-bit unsigned integer"},
      {refusal<std::uint8_t>, "-1", "invalid value: integer `-1`, expected an 8-bit unsigned integer"},
      {refusal<std::int8_t>, "-128", "decoded"},
      {refusal<std::int8_t>, "128", "invalid value: integer `128`, expected an 8-bit integer"},
      {refusal<std::uint16_t>, "65536", "invalid value: integer `65536`, expected a 16-bit unsigned integer"},
      {refusal<std::int16_t>, "-32769", "invalid value: integer `-32769`, expected a 16-bit integer"},
      {refusal<std::uint32_t>, "4294967296",
       "invalid value: integer `4294967296`, expected a 32-bit unsigned integer"},
      {refusal<std::int32_t>, "\"5\"", "invalid type: string \"5\", expected a 32-bit integer"},
      {refusal<std::uint64_t>, "1.5", "invalid type: floating point `1.5`, expected a 64-bit unsigned integer"},
      {refusal<std::int64_t>, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected a 64-bit integer"},
      {refusal<std::vector<std::uint8_t>>, "[1, 300]",
       "invalid value: integer `300`, expected an 8-bit unsigned integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace trelmark
