#pragma once

#include <string_view>

#include "bridge/window_command.h"

namespace kelvora::bridge {

// What pages are told about encoded images: this shell takes pixels only.
inline constexpr std::string_view kNoImageDecoding =
    "this shell does not decode image files: create images from RGBA pixels with `new`";

// The `image` family: pixel images a page makes from RGBA bytes, kept in the calling
// web view's table for menus and status-bar icons.
class ImageFamily final : public WindowSystemFamily {
 public:
  ImageFamily() : WindowSystemFamily("image", {}) {}

  // `new` takes its pixels as bytes when the page sent a byte array.
  std::string_view byte_argument(std::string_view command) const override;

 private:
  bool carries_out(std::string_view command) const override;
  void run(Invocation& invocation) const override;
};

}  // namespace kelvora::bridge
