// Images: RGBA pixels, 8 bits a channel, rows top to bottom; icons as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelmark::platform {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// An icon drawn for one square size, as a PNG file.
struct IconFile {
  std::uint32_t size = 0;
  std::string png;
};

}  // namespace trelmark::platform
