// The "image" command set: RGBA images made for the page, and the image arguments of the menu and tray commands.
#include "bridge/sets/ImageSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/Png.h"
#include "bridge/sets/SetArguments.h"

namespace trelmark::bridge::sets {
namespace {

// Bytes as the page sends them inside JSON: an array of numbers 0 to 255.
Result<std::string> decode_bytes(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence of bytes");
  std::string bytes;
  bytes.reserve(value.size());
  for (const Json& item : value) {
    // An unsigned value too large for int64 turns negative in the conversion and fails the first
    // comparison. 255 passes; 256, -1 and 1.0 do not.
    if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255) {
      return invalid_value(item, "a byte (0 to 255)");
    }
    bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
  }
  return bytes;
}

Result<platform::Image> raw_image(std::string rgba, std::uint32_t width, std::uint32_t height) {
  // Each pixel takes four bytes, so a 2 x 3 image needs exactly 24; both shorter and longer data
  // are refused.
  if (rgba.size() != std::uint64_t{width} * height * 4) {
    return fail("failed to process image: " + std::to_string(rgba.size()) + " bytes of RGBA data do not make a " +
                std::to_string(width) + " x " + std::to_string(height) + " image");
  }
  return platform::Image{width, height, std::vector<std::uint8_t>(rgba.begin(), rgba.end())};
}

Result<std::string> read_file(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from leaking into programs started while the file is being
  // read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot read " + path + ": " + std::strerror(errno), std::errc{errno});
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal has failed without reading anything, so it is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      int error = errno;
      ::close(fd);
      return fail("cannot read " + path + ": " + std::strerror(error), std::errc{error});
    }
    if (n == 0) break;
    // A read may return less than the buffer holds, so only n bytes are taken; the end of the file
    // is a read of 0, not a short one.
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Images are kept per web view. An id is looked up only in the calling page's table, so an id from
// another page does not lead to that page's image.
ResourceTable* webview_table(const Invocation& call) { return call.app().webview_resources(call.webview_label()); }

Result<std::shared_ptr<ImageResource>> image_resource(const Invocation& call, ResourceId rid) {
  ResourceTable* table = webview_table(call);
  // Without a table no id can be valid, so the page gets the error for an unknown resource.
  if (!table) return fail(invalid_resource_message(rid));
  return table->get<ImageResource>(rid);
}

// Takes the whole Result so that callers can pass a decoding step straight in; its error goes
// through unchanged and nothing is stored. On success the page gets the new resource id, which it
// passes back as "rid".
Result<Json> add_image(const Invocation& call, Result<platform::Image> image) {
  if (!image) return std::unexpected(image.error());
  ResourceTable* table = webview_table(call);
  if (!table) return fail("webview not found");
  return table->add(std::make_shared<ImageResource>(std::move(*image)));
}

Result<Json> run(Invocation& call) {
  const std::string& command = call.command();
  if (command == "new") {
    auto rgba = call.arg<Json>("rgba");
    if (!rgba) return std::unexpected(rgba.error());
    auto bytes = decode_bytes(*rgba);
    // Errors from call.arg are passed on as they are, while decode_bytes knows nothing of the
    // argument, so its text is wrapped with the key.
    if (!bytes) return invalid_args(call, "rgba", bytes.error().text);
    auto width = call.arg<std::uint32_t>("width");
    if (!width) return std::unexpected(width.error());
    auto height = call.arg<std::uint32_t>("height");
    if (!height) return std::unexpected(height.error());
    return add_image(call, raw_image(std::move(*bytes), *width, *height));
  }
  if (command == "from_bytes") {
    auto value = call.arg<Json>("bytes");
    if (!value) return std::unexpected(value.error());
    auto bytes = decode_bytes(*value);
    if (!bytes) return invalid_args(call, "bytes", bytes.error().text);
    // These bytes are an encoded image that carries its own size, unlike the bare pixels of "new".
    return add_image(call, decode_image(*bytes));
  }
  if (command == "from_path") {
    auto path = call.arg<std::string>("path");
    if (!path) return std::unexpected(path.error());
    return add_image(call, image_from_file(*path));
  }
  if (command == "size") {
    auto rid = call.arg<ResourceId>("rid");
    if (!rid) return std::unexpected(rid.error());
    auto image = image_resource(call, *rid);
    if (!image) return std::unexpected(image.error());
    return Json{{"width", (*image)->image().width}, {"height", (*image)->image().height}};
  }
  return fail("");  // not reached: dispatch() declines unknown commands
}

}  // namespace

Result<platform::Image> decode_image(std::string_view bytes) {
  auto decoded = decode_png(bytes);
  // PNG is the one encoded format accepted, for bytes and files alike.
  if (!decoded) return fail("failed to process image: " + decoded.error().text);
  return platform::Image{decoded->width, decoded->height, std::move(decoded->rgba)};
}

Result<platform::Image> image_from_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_image(*bytes);
}

// The JSON type alone selects the form: a string is a path, an array is encoded bytes, an integer
// is a resource id, and an object with "rgba" is bare pixels with their size. An array is thus
// never taken for pixels, and an object without "rgba" falls through to the final error.
Result<platform::Image> image_argument(const Invocation& call, std::string_view key, const Json& value) {
  if (value.is_string()) return image_from_file(value.get<std::string>());
  if (value.is_array()) {
    auto bytes = decode_bytes(value);
    if (!bytes) return invalid_args(call, key, bytes.error().text);
    return decode_image(*bytes);
  }
  if (value.is_number_unsigned() || value.is_number_integer()) {
    auto rid = decode<ResourceId>(value);
    if (!rid) return invalid_args(call, key, rid.error().text);
    auto image = image_resource(call, *rid);
    if (!image) return std::unexpected(image.error());
    // Returned by value, so the caller's image does not depend on the resource staying in the
    // table.
    return (*image)->image();
  }
  if (value.is_object() && value.contains("rgba")) {
    auto bytes = decode_bytes(value["rgba"]);
    if (!bytes) return invalid_args(call, key, "field `rgba`: " + bytes.error().text);
    auto width = option_field<std::uint32_t>(value, "width");
    // option_field gives an error for a bad value and an empty optional for an absent one. Both
    // end here, and the conditional picks the text that fits.
    if (!width || !*width) return invalid_args(call, key, width ? "missing field `width`" : width.error().text);
    auto height = option_field<std::uint32_t>(value, "height");
    if (!height || !*height) return invalid_args(call, key, height ? "missing field `height`" : height.error().text);
    return raw_image(std::move(*bytes), **width, **height);
  }
  // invalid_type is used only for its wording, which is then wrapped with the argument's key like
  // the other errors.
  return invalid_args(call, key,
                      invalid_type(value, "an image: a path, bytes, a resource id or {rgba, width, height}")
                          .error()
                          .text);
}

bool ImageSet::dispatch(Invocation& call) {
  const std::string& command = call.command();
  // Kept apart from run, whose results are JSON; sent that way, each pixel byte would become a
  // number in an array.
  if (command == "rgba") {
    // The pixels travel as raw bytes: the page reads them as an ArrayBuffer.
    auto rid = call.arg<ResourceId>("rid");
    if (!rid) return call.reject(rid.error().text), true;
    auto image = image_resource(call, *rid);
    if (!image) return call.reject(image.error().text), true;
    // A reference into the stored image, kept alive by the shared_ptr in image until the bytes are
    // copied out below.
    const auto& rgba = (*image)->image().rgba;
    call.resolve_raw(std::string(rgba.begin(), rgba.end()));
    return true;
  }
  // This list must match the commands handled in run, which has no useful answer for others.
  if (command != "new" && command != "from_bytes" && command != "from_path" && command != "size") return false;
  auto result = run(call);
  call.settle(result);
  return true;
}

}  // namespace trelmark::bridge::sets
