/*
 * Checks the conversion of an RGBA image into the ARGB pixmap of a status icon. The tests go from
 * the byte order of single pixels, through the template mode that replaces the colours by one
 * grey, to the scaling of images larger than 64 pixels on a side. The last test covers images
 * whose byte count or size gives no usable picture, for which the result is an empty pixmap.
 */
#include "platform/status_icon_pixmap.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

// Averaging pixels of one colour gives that colour again, so the size test can check colour bytes
// after scaling as well.
OwnedImage filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
  OwnedImage image{{}, width, height};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  }
  return image;
}

TEST(StatusIconPixmap, ColourPixelsBecomeArgbInNetworkOrder) {
  // Alpha moves from the last place to the first: the pixel 11 22 33 44 comes out as 44 11 22 33.
  const OwnedImage image{{0x11, 0x22, 0x33, 0x44, 0xff, 0x00, 0x80, 0xff}, 2, 1};
  const ArgbPixmap pixmap = status_icon_pixmap(image, false);
  EXPECT_EQ(pixmap.width, 2);
  EXPECT_EQ(pixmap.height, 1);
  EXPECT_EQ(pixmap.argb,
            (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xff, 0xff, 0x00, 0x80}));
}

TEST(StatusIconPixmap, TemplateKeepsOnlyTheAlphaInOneGrey) {
  // The alphas ff, 40 and 0 pass through unchanged, and the grey is written even where the pixel
  // is fully transparent.
  const OwnedImage image{{0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0xff, 0x40, 0, 0, 0, 0}, 3, 1};
  const ArgbPixmap pixmap = status_icon_pixmap(image, true);
  const std::uint8_t g = kStatusIconTemplateGrey;
  EXPECT_EQ(pixmap.argb, (std::vector<std::uint8_t>{0xff, g, g, g, 0x40, g, g, g, 0, g, g, g}));
}

TEST(StatusIconPixmap, LargeImagesAreScaledToTheLargestSideKeepingTheirShape) {
  // The longer side becomes 64 and the other follows in proportion: 65x130 gives a width of 65 *
  // 64 / 130 = 32. A side never drops to 0, so the 0.064 rows left of 1000x1 become 1. An image of
  // exactly 64x64 keeps its size.
  const struct {
    std::uint32_t width, height;
    std::int32_t expected_width, expected_height;
  } cases[] = {
      {64, 64, 64, 64}, {256, 256, 64, 64}, {128, 32, 64, 16}, {1000, 1, 64, 1}, {65, 130, 32, 64},
  };
  for (const auto& c : cases) {
    const ArgbPixmap pixmap =
        status_icon_pixmap(filled(c.width, c.height, {10, 20, 30, 255}), false);
    EXPECT_EQ(pixmap.width, c.expected_width) << c.width << "x" << c.height;
    EXPECT_EQ(pixmap.height, c.expected_height) << c.width << "x" << c.height;
    ASSERT_EQ(pixmap.argb.size(), std::size_t(c.expected_width * c.expected_height * 4));
    EXPECT_EQ(pixmap.argb[0], 255);
    EXPECT_EQ(pixmap.argb[1], 10);
    EXPECT_EQ(pixmap.argb[3], 30);
  }
}

TEST(StatusIconPixmap, ScalingAveragesWithoutTransparentColourBleeding) {
  // Each 2x2 block of a 128x128 image: one opaque red pixel, three transparent green.
  OwnedImage image{{}, 128, 128};
  for (std::uint32_t y = 0; y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      const bool red = x % 2 == 0 && y % 2 == 0;
      const std::array<std::uint8_t, 4> p = red ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                : std::array<std::uint8_t, 4>{0, 255, 0, 0};
      image.rgba.insert(image.rgba.end(), p.begin(), p.end());
    }
  }
  const ArgbPixmap pixmap = status_icon_pixmap(image, false);
  ASSERT_EQ(pixmap.width, 64);
  // Alpha is the plain average, 255 / 4 = 63.75, rounded to 64. Colours are weighted by alpha, so
  // the one opaque pixel decides them. A plain average would give about 64 red and 191 green, a
  // green fringe around the icon.
  EXPECT_EQ(pixmap.argb[0], 64);   // a quarter covered
  EXPECT_EQ(pixmap.argb[1], 255);  // red, with no green from the transparent pixels
  EXPECT_EQ(pixmap.argb[2], 0);
}

TEST(StatusIconPixmap, ImagesThatDoNotFitTheirSizeGiveNothing) {
  // The buffer must hold width * height * 4 bytes. Here 3 bytes are too few for one pixel and 4
  // too few for two, while the 0x0 image has a matching buffer but no pixels to show.
  EXPECT_EQ(status_icon_pixmap(OwnedImage{{1, 2, 3}, 1, 1}, false), ArgbPixmap{});
  EXPECT_EQ(status_icon_pixmap(OwnedImage{{}, 0, 0}, true), ArgbPixmap{});
  EXPECT_EQ(status_icon_pixmap(OwnedImage{{1, 2, 3, 4}, 2, 1}, false), ArgbPixmap{});
}

}  // namespace
}  // namespace kelvora::platform
