#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kelvora::platform {

// What the shell takes of one hand-over of addresses to open, from the command line
// of a second start or from any client of the session bus: anything can send them.
inline constexpr std::size_t kMaxOpenedUrlBytes = 32 * 1024;
inline constexpr std::size_t kMaxOpenedUrls = 16;

// Drops strings that are longer than the bound or not valid UTF-8, then keeps the
// first `kMaxOpenedUrls`, in their order.
std::vector<std::string> bound_opened_urls(std::span<const std::string> urls);

}  // namespace kelvora::platform
