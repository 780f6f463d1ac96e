// PNG decoding to 8-bit RGBA pixels with libspng.
#include "base/Png.h"

#include <spng.h>

#include <memory>

namespace trelmark {
namespace {

constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The bytes of the filtered scanlines of a non-interlaced image (an interlaced one has more): a filter-type
// byte per row, then the row's samples.
std::uint64_t filtered_size(const spng_ihdr& header) {
  std::uint64_t channels = 1;
  switch (header.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: break;
  }
  const std::uint64_t row_bits = std::uint64_t{header.width} * channels * header.bit_depth;
  return std::uint64_t{header.height} * (1 + (row_bits + 7) / 8);
}

}  // namespace

Result<RgbaImage> decode_png(std::string_view bytes) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return fail("out of memory");
  auto check = [](int rc) -> Result<void> {
    if (rc != 0) return fail(spng_strerror(rc));
    return {};
  };
  if (auto r = check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())); !r) return std::unexpected(r.error());
  spng_ihdr header{};
  if (auto r = check(spng_get_ihdr(ctx.get(), &header)); !r) return std::unexpected(r.error());
  // A small file may declare any size; one that would need more memory than any real icon is refused before
  // the pixels are allocated.
  constexpr std::uint64_t kMaxPixels = 8192ull * 8192ull;
  if (std::uint64_t{header.width} * header.height > kMaxPixels) return fail("image too large");
  // Nor may a small file declare more rows than its compressed data could ever hold: deflate expands at most
  // 1032-fold, so such a file would only fail at its end, after the whole image had been allocated and cleared.
  if (filtered_size(header) > std::uint64_t{bytes.size()} * kMaxDeflateRatio) return fail("image data too short");
  std::size_t size = 0;
  if (auto r = check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)); !r) return std::unexpected(r.error());
  RgbaImage image{header.width, header.height, std::vector<std::uint8_t>(size)};
  if (auto r = check(spng_decode_image(ctx.get(), image.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)); !r)
    return std::unexpected(r.error());
  return image;
}

}  // namespace trelmark
