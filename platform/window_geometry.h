#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvora::platform {

// Window-system geometry as pages see it: physical pixels (logical × the scale),
// in the desktop's global coordinates unless said otherwise.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The mouse pointer can sit between physical pixels.
struct PointerPosition {
  double x = 0;
  double y = 0;
};

struct Monitor {
  std::optional<std::string> name;  // none when the display does not say
  Rect geometry;
  Rect work_area;
  double scale_factor = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The monitor whose area holds the point, none outside every monitor.
std::optional<Monitor> monitor_at(std::span<const Monitor> monitors, double x, double y);
// The monitor the rectangle overlaps most (the first of equals), none when it
// overlaps none.
std::optional<Monitor> monitor_overlapping_most(std::span<const Monitor> monitors,
                                                const Rect& area);

// What a window is, read on the main thread.
struct WindowFlags {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
};

}  // namespace kelvora::platform
