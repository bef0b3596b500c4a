#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "bridge/command.h"
#include "bridge/resource_table.h"
#include "platform/menus.h"

namespace kelvora::bridge {

// Bounds on one image a page hands over; checked before its pixels are copied.
inline constexpr std::uint32_t kMaxImageSide = 8'192;
inline constexpr std::uint64_t kMaxImagePixels = 16'777'216;

// An image in a resource table.
class ImageResource final : public Resource {
 public:
  explicit ImageResource(platform::SharedImage image) : image_(std::move(image)) {}
  const platform::SharedImage& image() const noexcept { return image_; }

 private:
  platform::SharedImage image_;
};

// The pixels of `rgba` (an array of byte values, four per pixel, row by row) as an
// image of `width` × `height`. The array's length and the size are checked against
// each other and the bounds, and the bytes taken from `table`'s pixel budget and the
// process's, before anything is allocated.
base::Result<platform::SharedImage> image_from_rgba(const base::json::Value& rgba,
                                                    std::uint32_t width, std::uint32_t height,
                                                    const ResourceTable& table);
// The same for pixels the transport already read as bytes: the same checks and texts.
base::Result<platform::SharedImage> image_from_rgba(std::vector<std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height,
                                                    const ResourceTable& table);

// An image description: a number names an image of `table`; an object with "rgba",
// "width" and "height" is a new one, its pixels counted in `table`'s budget. Paths
// and encoded bytes are refused.
base::Result<platform::SharedImage> read_image_description(const base::json::Value& value,
                                                           const ResourceTable& table);

// The pixels as pages get them back: the bytes themselves, one copy, which the
// transport hands over as they are (an ArrayBuffer on the scheme path).
CommandResponse rgba_answer(const platform::OwnedImage& image);

}  // namespace kelvora::bridge
