// Build-time tool: the application's icon files, drawn from its SVG source.
//
//   trelmark-icons png SOURCE.svg SIZE OUT.png [SIZE OUT.png]...   the drawing at SIZE × SIZE pixels
//   trelmark-icons rgba SOURCE.svg SIZE OUT.rgba                   the same as bare 8-bit RGBA, not premultiplied
//   trelmark-icons icns OUT.icns TYPE=IN.png...                    an Apple icon file of PNG entries
//   trelmark-icons ico OUT.ico IN.png...                           a Windows icon file of PNG entries
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& text) {
  std::cerr << "trelmark-icons: " << text << "\n";
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) die("cannot write " + path);
}

unsigned parse_size(const std::string& text) {
  char* end = nullptr;
  const unsigned long size = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || size == 0 || size > 1024) die("not an icon size: " + text);
  return static_cast<unsigned>(size);
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The whole drawing scaled into a size × size square.
Surface render(const std::string& svg_path, unsigned size) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, decltype(&g_object_unref)> svg(rsvg_handle_new_from_file(svg_path.c_str(), &error),
                                                             g_object_unref);
  if (!svg) die(svg_path + ": " + (error ? error->message : "cannot read the drawing"));
  const int side = static_cast<int>(size);
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  const RsvgRectangle viewport{0, 0, static_cast<double>(size), static_cast<double>(size)};
  if (!rsvg_handle_render_document(svg.get(), cr.get(), &viewport, &error)) {
    die(svg_path + ": " + (error ? error->message : "cannot draw"));
  }
  cairo_surface_flush(surface.get());
  return surface;
}

cairo_status_t append_bytes(void* out, const unsigned char* data, unsigned length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Cairo keeps native-endian ARGB words with the colour premultiplied by alpha.
std::string rgba_of(cairo_surface_t* surface) {
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::string rgba;
  rgba.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const unsigned alpha = pixel >> 24;
      for (int shift : {16, 8, 0}) {
        const unsigned channel = (pixel >> shift) & 0xff;
        rgba.push_back(static_cast<char>(alpha == 0 ? 0 : (channel * 255 + alpha / 2) / alpha));
      }
      rgba.push_back(static_cast<char>(alpha));
    }
  }
  return rgba;
}

// Width and height from a PNG file's header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png, const std::string& path) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) {
    die(path + " is not a PNG file");
  }
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

void put_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// "icns", the file's length, then per entry its four-letter type, its length (with these eight bytes) and a PNG.
std::string icns(const std::vector<std::string>& entries) {
  std::string body;
  for (const auto& entry : entries) {
    const auto equals = entry.find('=');
    if (equals != 4) die("an icns entry is TYPE=FILE with a four-letter type: " + entry);
    const std::string png = read_file(entry.substr(5));
    png_size(png, entry.substr(5));
    body += entry.substr(0, 4);
    put_be32(body, static_cast<std::uint32_t>(png.size() + 8));
    body += png;
  }
  std::string file = "icns";
  put_be32(file, static_cast<std::uint32_t>(body.size() + 8));
  return file + body;
}

// A directory of entries (a width or height of 256 is written as 0), then the PNG files it points at.
std::string ico(const std::vector<std::string>& paths) {
  std::string directory, images;
  put_le(directory, 0, 2);
  put_le(directory, 1, 2);
  put_le(directory, static_cast<std::uint32_t>(paths.size()), 2);
  const std::size_t first_image = 6 + 16 * paths.size();
  for (const auto& path : paths) {
    const std::string png = read_file(path);
    const auto [width, height] = png_size(png, path);
    if (width > 256 || height > 256) die(path + " is larger than an icon file holds");
    put_le(directory, width % 256, 1);
    put_le(directory, height % 256, 1);
    put_le(directory, 0, 2);   // no palette, reserved
    put_le(directory, 1, 2);   // colour planes
    put_le(directory, 32, 2);  // bits a pixel
    put_le(directory, static_cast<std::uint32_t>(png.size()), 4);
    put_le(directory, static_cast<std::uint32_t>(first_image + images.size()), 4);
    images += png;
  }
  return directory + images;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string usage = "usage: trelmark-icons png|rgba|icns|ico ...";
  if (args.size() < 3) die(usage);
  const std::string& mode = args[0];
  if (mode == "png") {
    if (args.size() % 2 != 0) die("png takes SOURCE.svg and pairs of SIZE OUT.png");
    for (std::size_t i = 2; i < args.size(); i += 2) {
      Surface surface = render(args[1], parse_size(args[i]));
      std::string png;
      if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &png) != CAIRO_STATUS_SUCCESS) {
        die("cannot encode " + args[i + 1]);
      }
      write_file(args[i + 1], png);
    }
  } else if (mode == "rgba") {
    if (args.size() != 4) die("rgba takes SOURCE.svg SIZE OUT.rgba");
    write_file(args[3], rgba_of(render(args[1], parse_size(args[2])).get()));
  } else if (mode == "icns") {
    write_file(args[1], icns({args.begin() + 2, args.end()}));
  } else if (mode == "ico") {
    write_file(args[1], ico({args.begin() + 2, args.end()}));
  } else {
    die(usage);
  }
}
