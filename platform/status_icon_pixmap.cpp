/*
 * Turns an RGBA image into the ARGB bytes that status-area hosts read. The pixel buffer is checked
 * against the stated size first, since the later steps index it without further tests. An image
 * over the side limit is averaged down into a local copy, and the last loop reorders whichever of
 * the two images applies.
 */
#include "platform/status_icon_pixmap.h"

#include <algorithm>
#include <array>

namespace kelvora::platform {
namespace {

// Averages in premultiplied alpha, so transparent pixels lend no colour to the edge.
OwnedImage scale_down(const OwnedImage& image, std::uint32_t width, std::uint32_t height) {
  OwnedImage out;
  out.width = width;
  out.height = height;
  out.rgba.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint64_t y0 = std::uint64_t{y} * image.height / height;
    // The end is exclusive, and max keeps at least one source row. Scaling 100 rows to 64, target
    // row 1 covers 100/64 = 1 up to 200/64 = 3, so rows 1 and 2.
    const std::uint64_t y1 = std::max(y0 + 1, (std::uint64_t{y} + 1) * image.height / height);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint64_t x0 = std::uint64_t{x} * image.width / width;
      const std::uint64_t x1 = std::max(x0 + 1, (std::uint64_t{x} + 1) * image.width / width);
      std::array<std::uint64_t, 4> sum{};
      for (std::uint64_t sy = y0; sy < y1; ++sy) {
        for (std::uint64_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &image.rgba[(sy * image.width + sx) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += std::uint64_t{p[c]} * p[3];
          sum[3] += p[3];
        }
      }
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      std::uint8_t* q = &out.rgba[(std::size_t{y} * width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        // Dividing by the alpha sum undoes the weighting, and half the divisor rounds to nearest.
        // A fully transparent block has a sum of 0 and becomes black instead of dividing by zero.
        q[c] = static_cast<std::uint8_t>(sum[3] == 0 ? 0 : (sum[c] + sum[3] / 2) / sum[3]);
      }
      q[3] = static_cast<std::uint8_t>((sum[3] + count / 2) / count);
    }
  }
  return out;
}

}  // namespace

ArgbPixmap status_icon_pixmap(const OwnedImage& image, bool template_image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  const std::uint32_t side = std::max(image.width, image.height);
  const OwnedImage* source = &image;
  OwnedImage scaled;
  if (side > kStatusIconMaxSide) {
    // Rounds to nearest but never to 0: for 200 by 1 pixels the height is (64 + 100) / 200 = 0,
    // raised to 1.
    const auto fit = [&](std::uint32_t length) {
      return std::max<std::uint32_t>(
          1, static_cast<std::uint32_t>((std::uint64_t{length} * kStatusIconMaxSide + side / 2) /
                                        side));
    };
    scaled = scale_down(image, fit(image.width), fit(image.height));
    source = &scaled;
  }
  ArgbPixmap out;
  out.width = static_cast<std::int32_t>(source->width);
  out.height = static_cast<std::int32_t>(source->height);
  out.argb.resize(source->rgba.size());
  for (std::size_t i = 0; i < source->rgba.size(); i += 4) {
    const std::uint8_t* p = &source->rgba[i];
    std::uint8_t* q = &out.argb[i];
    q[0] = p[3];
    if (template_image) {
      q[1] = q[2] = q[3] = kStatusIconTemplateGrey;
    } else {
      q[1] = p[0];
      q[2] = p[1];
      q[3] = p[2];
    }
  }
  return out;
}

}  // namespace kelvora::platform
