// Z85: the ZeroMQ reference vector, round trips, and refused input.
#include "base/Z85.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Random.h"

namespace trelmark {
namespace {

// Pins z85::encode and z85::decode to fixed pairs, then to each other, and last to the exact error
// text for input they refuse.
TEST(Z85, MatchesTheReferenceVector) {
  const std::string bytes = "\x86\x4F\xD2\x6F\xB5\x59\xF7\x5B";
  EXPECT_EQ(z85::encode(bytes), "HelloWorld");
  EXPECT_EQ(z85::decode("HelloWorld"), bytes);
}

TEST(Z85, EncodesTheExtremesOfAGroup) {
  // The count constructor keeps the NUL bytes; a literal of NULs would convert to an empty string.
  EXPECT_EQ(z85::encode(std::string(4, '\0')), "00000");
  EXPECT_EQ(z85::encode(std::string(4, '\xFF')), "%nSc0");
  EXPECT_EQ(z85::decode("%nSc0"), std::string(4, '\xFF'));
  EXPECT_EQ(z85::encode(""), "");
}

TEST(Z85, RoundTripsEveryByteValueAndARandomInvokeKey) {
  std::string all;
  // The counter is an int because a char could not reach 256 to end the loop.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  auto text = z85::encode(all);
  ASSERT_TRUE(text);
  // Four bytes become five characters: 256 / 4 * 5 = 320.
  EXPECT_EQ(text->size(), 320u);
  EXPECT_EQ(z85::decode(*text), all);

  std::string key(16, '\0');
  ASSERT_TRUE(random_bytes(key.data(), key.size()));
  auto encoded = z85::encode(key);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->size(), 20u);
  EXPECT_EQ(z85::decode(*encoded), key);
}

TEST(Z85, RefusesMalformedInput) {
  EXPECT_EQ(z85::encode("abc").error().text, "Z85 input length 3 is not a multiple of 4");
  // Length is checked before characters: "Hello World" has a space, yet its 11 characters are what
  // is reported. "%nSc0" is 0xFFFFFFFF, so "%nSc1" is one past what four bytes hold.
  const std::pair<std::string, std::string> cases[] = {
      {"Hell", "Z85 text length 4 is not a multiple of 5"},
      {"Hello World", "Z85 text length 11 is not a multiple of 5"},
      {"Hello\"orld", "invalid Z85 character (byte 34) at offset 5"},
      {"HelloWor~d", "invalid Z85 character (byte 126) at offset 8"},
      {"Hel o", "invalid Z85 character (byte 32) at offset 3"},
      {"%nSc1", "Z85 group at offset 0 exceeds four bytes"},
      {"00000#####", "Z85 group at offset 5 exceeds four bytes"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto decoded = z85::decode(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, message);
  }
}

}  // namespace
}  // namespace trelmark
