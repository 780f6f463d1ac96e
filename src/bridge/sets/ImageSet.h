// The "image" command set: RGBA images made for the page, and the image arguments of the menu and tray commands.
#pragma once

#include <string_view>

#include "bridge/CommandSet.h"
#include "bridge/Invocation.h"
#include "bridge/ResourceTable.h"
#include "platform/Image.h"

namespace trelmark::bridge::sets {

class ImageResource final : public Resource {
 public:
  explicit ImageResource(platform::Image image) : image_(std::move(image)) {}
  std::string_view type_name() const override { return "Image"; }
  const platform::Image& image() const { return image_; }

 private:
  platform::Image image_;
};

// PNG bytes to RGBA; anything else fails with "failed to process image: " and the decoder's message.
Result<platform::Image> decode_image(std::string_view bytes);
// The file read, then decoded; an unreadable file fails with the file's error.
Result<platform::Image> image_from_file(const std::string& path);

// An image argument as the page may give it: a file path, encoded bytes (an array of numbers), the rid of an image
// in the calling web view's table, or an object {rgba, width, height}.
Result<platform::Image> image_argument(const Invocation& call, std::string_view key, const Json& value);

class ImageSet final : public CommandSet {
 public:
  std::string_view name() const override { return "image"; }
  bool dispatch(Invocation& call) override;
};

}  // namespace trelmark::bridge::sets
