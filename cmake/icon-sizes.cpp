// Build-time tool: the application icon at the sizes a Linux desktop asks for, scaled down from the largest one.
//
//   trelmark-icon-sizes SOURCE.png OUT_DIR SIZE...     (writes OUT_DIR/SIZExSIZE.png for each SIZE)
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Decodes one square PNG to 8-bit RGBA, then averages it down to each requested size and writes
// the result as a PNG named after that size. Each size is computed straight from the decoded
// source, so the order of sizes doesn't matter and rounding doesn't build up. Errors are reported
// through die, which ends the process with status 1; icons already written for earlier sizes stay.
[[noreturn]] void die(const std::string& text) {
  std::cerr << "trelmark-icon-sizes: " << text << "\n";
  std::exit(1);
}

// Pixels lie row by row, four bytes each with alpha last and not premultiplied: pixel (x, y)
// starts at (y * size + x) * 4.
struct Image {
  std::size_t size = 0;  // square
  std::vector<unsigned char> rgba;
};

using Context = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;

Image decode(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) die("cannot read " + path);
  // The context reads from bytes without copying them, so bytes must live until the image is
  // decoded.
  Context ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr header{};
  std::size_t length = 0;
  if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) || spng_get_ihdr(ctx.get(), &header) ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length))
    die(path + " is not a PNG");
  if (header.width != header.height) die(path + " is not square");
  Image image{header.width, std::vector<unsigned char>(length)};
  if (spng_decode_image(ctx.get(), image.rgba.data(), length, SPNG_FMT_RGBA8, 0)) die("cannot decode " + path);
  return image;
}

// Each output pixel is the mean of the source pixels under it, colour weighted by alpha so that transparent
// pixels lend no colour to the edge.
Image scale_down(const Image& source, std::size_t size) {
  Image out{size, std::vector<unsigned char>(size * size * 4)};
  for (std::size_t y = 0; y < size; ++y) {
    // The source rows under output row y, end excluded. Going from 5 to 2 gives [0, 2) and [2, 5):
    // neighbours share a bound, so no row is skipped or counted twice. The max would matter only
    // when enlarging, which main refuses.
    const std::size_t y0 = y * source.size / size, y1 = std::max(y0 + 1, (y + 1) * source.size / size);
    for (std::size_t x = 0; x < size; ++x) {
      const std::size_t x0 = x * source.size / size, x1 = std::max(x0 + 1, (x + 1) * source.size / size);
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t sy = y0; sy < y1; ++sy) {
        for (std::size_t sx = x0; sx < x1; ++sx) {
          const unsigned char* p = &source.rgba[(sy * source.size + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * static_cast<double>(p[3]);
          sum[3] += p[3];
        }
      }
      const double count = static_cast<double>((y1 - y0) * (x1 - x0));
      unsigned char* q = &out.rgba[(y * size + x) * 4];
      // Dividing by the alpha sum undoes the weighting: an opaque 200 beside a fully transparent 0
      // gives 200, not 100. A block without any alpha would divide by zero, so it becomes 0.
      for (int c = 0; c < 3; ++c) q[c] = sum[3] > 0 ? static_cast<unsigned char>(sum[c] / sum[3] + 0.5) : 0;
      // Alpha is averaged over the whole block, transparent pixels included: 255 and 0 give 128.
      q[3] = static_cast<unsigned char>(sum[3] / count + 0.5);
    }
  }
  return out;
}

void encode(const Image& image, const std::string& path) {
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = header.height = static_cast<std::uint32_t>(image.size);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx.get(), &header);
  // SPNG_FMT_PNG says the pixels are already laid out as the header declares, so the header must
  // match Image: 8 bits a channel, RGBA.
  if (spng_encode_image(ctx.get(), image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    die("cannot encode " + path);
  std::size_t length = 0;
  int error = 0;
  // The encoded buffer passes to the caller and is released with free, apart from the context.
  std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &error), std::free);
  if (!png || error) die("cannot encode " + path);
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(png.get()), static_cast<std::streamsize>(length));
  if (!out) die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) die("usage: trelmark-icon-sizes SOURCE.png OUT_DIR SIZE...");
  const Image source = decode(argv[1]);
  for (int i = 3; i < argc; ++i) {
    const std::size_t size = std::strtoul(argv[i], nullptr, 10);
    // Text that doesn't start with a number parses as 0 and is refused here too.
    if (size == 0 || size > source.size) die(std::string("cannot make ") + argv[i] + " from a smaller icon");
    const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    encode(size == source.size ? source : scale_down(source, size), std::string(argv[2]) + "/" + name);
  }
}
