// An RGBA image: 8 bits a channel, rows top to bottom.
#pragma once

#include <cstdint>
#include <vector>

namespace trelmark::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace trelmark::platform
