#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvora::shell {

inline constexpr std::size_t kEmbeddedIconSide = 32;
inline constexpr std::size_t kEmbeddedIconBytes = kEmbeddedIconSide * kEmbeddedIconSide * 4;

// icons/32x32.png as 8-bit RGBA rows, top to bottom; decoded while building.
extern const std::array<std::uint8_t, kEmbeddedIconBytes> kEmbeddedIconRgba;

}  // namespace kelvora::shell
