// Base64: the RFC 4648 vectors and the strict decoder's refusals.
#include "base/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace trelmark {
namespace {

// Each pair is checked in both directions. The lengths 0 to 6 pass twice through the padding
// forms: one leftover byte ends in ==, two end in =, none needs no padding. The bytes FB FF split
// into the 6-bit values 62, 63 and 60, which brings + and / into the table.
TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64::encode(bytes), text);
    EXPECT_EQ(base64::decode(text), bytes);
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryPaddingLength) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Cutting 0, 1 or 2 bytes leaves 256, 255 or 254, whose remainders by 3 are 1, 0 and 2, so the
  // three passes end in ==, no padding and =.
  for (std::size_t cut = 0; cut < 3; ++cut) {
    const std::string bytes = all.substr(cut);
    EXPECT_EQ(base64::decode(base64::encode(bytes)), bytes);
  }
}

TEST(Base64, RefusesAnythingButTheCanonicalPaddedForm) {
  // The length is judged before the characters: a trailing newline is reported as length 9, not as
  // byte 10. In "Zh==" the h stands for 33, binary 100001, whose low four bits belong to no byte
  // and must be zero.
  const std::pair<std::string, std::string> cases[] = {
      {"Zg", "invalid base64 length 2: not a multiple of 4"},
      {"Zm9vYg", "invalid base64 length 6: not a multiple of 4"},
      {"Zm9vYg==\n", "invalid base64 length 9: not a multiple of 4"},
      {"Zm9v\r\nZg==", "invalid base64 length 10: not a multiple of 4"},
      {"Zm9\nYg==", "invalid base64 character (byte 10) at offset 3"},
      {"Zm 9", "invalid base64 character (byte 32) at offset 2"},
      {"Zm9v-_8=", "invalid base64 character (byte 45) at offset 4"},
      {"Zm9\xC3", "invalid base64 character (byte 195) at offset 3"},
      {"Zh==", "non-zero unused bits in base64 character at offset 1"},
      {"Zm9=", "non-zero unused bits in base64 character at offset 2"},
      {"Z===", "misplaced base64 padding at offset 1"},
      {"Zm=v", "misplaced base64 padding at offset 2"},
      {"Zg==Zg==", "misplaced base64 padding at offset 2"},
      {"====", "misplaced base64 padding at offset 0"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto decoded = base64::decode(text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, message);
  }
}

}  // namespace
}  // namespace trelmark
