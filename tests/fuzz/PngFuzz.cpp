// The PNG decoder, on the file's bytes.
#include "FuzzInput.h"
#include "base/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = trelmark::decode_png(trelmark::fuzz::as_text(data, size));
  if (image) {
    // Widening the width first matters where size_t has 64 bits: 65536 by 65536 in 32-bit
    // arithmetic would wrap to 0.
    trelmark::fuzz::expect(image->rgba.size() == std::size_t{image->width} * image->height * 4,
                           "pixels that do not fill the image");
  }
  return 0;
}
