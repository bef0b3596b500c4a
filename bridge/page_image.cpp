#include "bridge/page_image.h"

#include <memory>
#include <utility>

#include "base/json_decode.h"

namespace kelvora::bridge {

namespace {

using base::json::Value;

std::string pixels_text(std::uint64_t count) { return std::to_string(count); }

// Whether `length` byte values make an image of `width` x `height` within the bounds.
base::Result<void> check_size(std::size_t length, std::uint32_t width, std::uint32_t height) {
  if (length % 4 != 0) {
    return base::fail("The length of the `rgba` argument (" + std::to_string(length) +
                      ") isn't divisible by 4, making it impossible to interpret as 32bpp RGBA "
                      "pixels.");
  }
  // Each side is limited as well as the product, since a 16,000x1 strip would pass the pixel limit
  // alone.
  if (width > kMaxImageSide || height > kMaxImageSide) {
    return base::fail("the image is " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels; a side may be at most " + std::to_string(kMaxImageSide) +
                      " pixels");
  }
  const std::uint64_t expected = std::uint64_t{width} * height;
  // Two sides within their limit can still make too many pixels: 8,192x8,192 is 67,108,864, while
  // 4,096x4,096 is exactly the 16,777,216 allowed.
  if (expected > kMaxImagePixels) {
    return base::fail("the image has " + pixels_text(expected) + " pixels, the limit is " +
                      pixels_text(kMaxImagePixels));
  }
  const std::uint64_t supplied = length / 4;
  // A zero side expects zero pixels, so an empty array passes for 0x0.
  if (supplied != expected) {
    return base::fail(
        "The specified dimensions (" + std::to_string(width) + "x" + std::to_string(height) +
        ") don't match the number of pixels supplied by the `rgba` argument (" +
        pixels_text(supplied) + "). For those dimensions, the expected pixel count is " +
        pixels_text(expected) + ".");
  }
  return {};
}

// An image that gives its bytes back to the budgets when its last holder lets go,
// whether that is the table, a menu item or a status-bar icon.
struct LeasedImage {
  PixelLeases leases;
  platform::OwnedImage image;
};

platform::SharedImage leased_image(PixelLeases leases, std::vector<std::uint8_t> rgba,
                                   std::uint32_t width, std::uint32_t height) {
  auto holder = std::make_shared<LeasedImage>(
      LeasedImage{std::move(leases), platform::OwnedImage{std::move(rgba), width, height}});
  return platform::SharedImage(holder, &holder->image);
}

}  // namespace

base::Result<platform::SharedImage> image_from_rgba(const Value& rgba, std::uint32_t width,
                                                    std::uint32_t height,
                                                    const ResourceTable& table) {
  if (!rgba.is_array()) return base::fail("the `rgba` argument must be an array of byte values");
  const std::size_t length = rgba.as_array().size();
  KELVORA_TRY(check_size(length, width, height));
  auto leases = KELVORA_TRY(table.reserve_pixels(length));
  std::vector<std::uint8_t> pixels;
  pixels.reserve(length);
  for (const Value& value : rgba.as_array()) {
    if (value.kind() != base::json::Kind::kUnsigned || value.as_unsigned() > 255) {
      return base::fail("the `rgba` argument holds " + base::json::write(value) +
                        ", which is not a byte value from 0 to 255");
    }
    pixels.push_back(static_cast<std::uint8_t>(value.as_unsigned()));
  }
  return leased_image(std::move(leases), std::move(pixels), width, height);
}

base::Result<platform::SharedImage> image_from_rgba(std::vector<std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height,
                                                    const ResourceTable& table) {
  KELVORA_TRY(check_size(rgba.size(), width, height));
  auto leases = KELVORA_TRY(table.reserve_pixels(rgba.size()));
  return leased_image(std::move(leases), std::move(rgba), width, height);
}

base::Result<platform::SharedImage> read_image_description(const Value& value,
                                                           const ResourceTable& table) {
  if (value.is_string()) return base::fail("expected RGBA image data, found a file path");
  if (value.is_array()) return base::fail("expected RGBA image data, found raw bytes");
  if (value.is_number()) {
    auto rid = KELVORA_TRY(base::json::decode<std::uint32_t>(value));
    auto image = table.find_as<ImageResource>(rid);
    if (!image) return base::fail(invalid_resource_id(rid));
    return image->image();
  }
  if (!value.is_object()) {
    return base::fail("expected RGBA image data, found " + base::json::write(value));
  }
  const Value* rgba = value.find("rgba");
  if (rgba == nullptr) return base::fail("missing field `rgba`");
  std::uint32_t size[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const char* key = i == 0 ? "width" : "height";
    const Value* member = value.find(key);
    if (member == nullptr) return base::fail("missing field `" + std::string(key) + "`");
    auto read = base::json::decode<std::uint32_t>(*member);
    if (!read) return base::fail("`" + std::string(key) + "`: " + read.error().message);
    size[i] = *read;
  }
  return image_from_rgba(*rgba, size[0], size[1], table);
}

CommandResponse rgba_answer(const platform::OwnedImage& image) {
  return CommandResponse::bytes(image.rgba);
}

}  // namespace kelvora::bridge
