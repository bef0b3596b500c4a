#pragma once

#include <cstdint>
#include <vector>

#include "platform/menus.h"

namespace kelvora::platform {

// The largest side a status-area icon is sent with; panels draw 16 to 48 pixels.
inline constexpr std::uint32_t kStatusIconMaxSide = 64;

// The grey of monochrome icons: readable on dark and on light panels alike.
inline constexpr std::uint8_t kStatusIconTemplateGrey = 0x88;

// One icon image as StatusNotifierItem hosts read it: ARGB32 pixels, each a 32-bit
// number in network byte order (A, R, G, B bytes), rows top to bottom.
struct ArgbPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
  friend bool operator==(const ArgbPixmap&, const ArgbPixmap&) = default;
};

// `image` scaled down (area average, aspect kept) so that no side exceeds
// kStatusIconMaxSide; a template image keeps only its alpha, drawn in the one grey.
// An image whose pixels do not fit its size gives an empty pixmap.
ArgbPixmap status_icon_pixmap(const OwnedImage& image, bool template_image);

}  // namespace kelvora::platform
