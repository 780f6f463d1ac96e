// PNG decoding: real images to RGBA, and files whose header promises more than their bytes can hold.
#include "base/Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/Files.h"

namespace trelmark {
namespace {

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// 256 x 256 black grey pixels, deflated 466-fold.
constexpr std::string_view kBlackSquare =
    "89504e470d0a1a0a0000000d49484452000001000000010008000000007919f7ba000000544944415478daedc101010000008090feafee080a"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000018010f00011c7209c30000000049454e44ae426082";

TEST(Png, DecodesToRgba) {
  // The application's icon, written by the build's renderer both as a PNG file and as its bare pixels.
  auto icon = decode_png(test_support::read_file(TRELMARK_BUILD_DIR "/icons/32x32.png"));
  ASSERT_TRUE(icon) << icon.error().text;
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  const std::string pixels = test_support::read_file(TRELMARK_BUILD_DIR "/icons/32x32.rgba");
  EXPECT_TRUE(std::ranges::equal(icon->rgba, pixels, {}, {}, [](char c) { return static_cast<std::uint8_t>(c); }));

  auto square = decode_png(from_hex(kBlackSquare));
  ASSERT_TRUE(square) << square.error().text;
  EXPECT_EQ(square->width, 256u);
  EXPECT_EQ(square->height, 256u);
  ASSERT_EQ(square->rgba.size(), 256u * 256u * 4u);
  for (std::size_t i = 0; i < square->rgba.size(); i += 4) {
    ASSERT_EQ(square->rgba[i] + square->rgba[i + 1] + square->rgba[i + 2], 0) << i;
    ASSERT_EQ(square->rgba[i + 3], 255) << i;
  }
}

TEST(Png, RefusesWhatItCannotDecodeBeforeAllocatingThePixels) {
  const std::pair<std::string, std::string> cases[] = {
      {"GIF89a: not a PNG file, though as long as a PNG header", "invalid signature"},
      // 60000 x 60000 pixels declared, cut after the header.
      {from_hex("89504e470d0a1a0a0000000d494844520000ea600000ea60080600000080d27542"), "image too large"},
      // Found by the fuzzer: 69 bytes declaring 4 x 16449538 pixels, within the pixel limit, whose few bytes of
      // image data could never fill them; the whole image used to be allocated and cleared first.
      {from_hex("89504e470d0a1a0a0000000d494844520000000400fb0002010000000057d340ce0000000c49444154789c6358c01c0000"
                "02bdff0b545001ce0000003a49454e44ae426082"),
       "image data too short"},
  };
  for (const auto& [bytes, message] : cases) {
    auto image = decode_png(bytes);
    ASSERT_FALSE(image) << message;
    EXPECT_EQ(image.error().text, message);
  }
}

}  // namespace
}  // namespace trelmark
