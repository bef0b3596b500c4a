#pragma once

#include <string_view>

#include "bridge/command_table.h"

namespace kelvora::bridge {

// What pages are told about encoded images: this shell takes pixels only.
inline constexpr std::string_view kNoImageDecoding =
    "this shell does not decode image files: create images from RGBA pixels with `new`";

class ImageResource;

// The `image` service: pixel images a page makes from RGBA bytes, kept in the calling
// web view's table for menus and status-bar icons.
class ImageService final : public TableService<ImageService> {
 public:
  ImageService() : TableService("image") {}

  static std::span<const Command<ImageService>> commands() noexcept;

 private:
  base::Result<void> create(Invocation& invocation) const;
  base::Result<void> decode(Invocation& invocation) const;
  base::Result<void> rgba(Invocation& invocation) const;
  base::Result<void> size(Invocation& invocation) const;

  // The page's image under "rid".
  base::Result<std::shared_ptr<ImageResource>> addressed(const Invocation& invocation) const;
};

}  // namespace kelvora::bridge
