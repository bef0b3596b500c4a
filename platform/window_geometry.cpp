/*
 * Finds the monitor that holds a point or shares the most area with a rectangle, working on copies
 * of the monitor data it returns.
 */
#include "platform/window_geometry.h"

#include <algorithm>
#include <cstdint>

namespace kelvora::platform {

namespace {

// Works in 64 bits because a 32-bit position plus an unsigned 32-bit length can pass the 32-bit
// range. Spans that lie apart or only touch give 0.
std::int64_t overlap(std::int64_t a_start, std::int64_t a_length, std::int64_t b_start,
                     std::int64_t b_length) {
  const std::int64_t start = std::max(a_start, b_start);
  const std::int64_t end = std::min(a_start + a_length, b_start + b_length);
  return std::max<std::int64_t>(0, end - start);
}

}  // namespace

std::optional<Monitor> monitor_at(std::span<const Monitor> monitors, double x, double y) {
  for (const Monitor& monitor : monitors) {
    const Rect& area = monitor.geometry;
    const double left = area.position.x;
    const double top = area.position.y;
    // The right and bottom edges are exclusive, so side-by-side monitors do not both claim the
    // border: with x 0 and width 1920, 1919.5 is inside and 1920 is not.
    if (x >= left && y >= top && x < left + area.size.width && y < top + area.size.height) {
      return monitor;
    }
  }
  return std::nullopt;
}

std::optional<Monitor> monitor_overlapping_most(std::span<const Monitor> monitors,
                                                const Rect& area) {
  const Monitor* best = nullptr;
  // Each overlap is below 2^33, so the product is kept unsigned.
  std::uint64_t best_overlap = 0;
  for (const Monitor& monitor : monitors) {
    const Rect& screen = monitor.geometry;
    const auto across = static_cast<std::uint64_t>(
        overlap(area.position.x, area.size.width, screen.position.x, screen.size.width));
    const auto down = static_cast<std::uint64_t>(
        overlap(area.position.y, area.size.height, screen.position.y, screen.size.height));
    if (across == 0 || down == 0) continue;
    // Dividing tests for overflow before multiplying; down cannot be 0 here because of the check
    // above.
    const std::uint64_t shared = across > UINT64_MAX / down ? UINT64_MAX : across * down;
    if (shared > best_overlap) {
      best = &monitor;
      best_overlap = shared;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace kelvora::platform
