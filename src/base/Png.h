// PNG decoding to 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Fails with the decoder's message for anything that is not a well-formed PNG, and with "image too large" for one
// of more than 8192 x 8192 pixels.
Result<RgbaImage> decode_png(std::string_view bytes);

}  // namespace trelmark
