#include "platform/gtk/gtk_display.h"

#include <algorithm>

#include "platform/gtk/gtk_window.h"
#include "platform/main_thread.h"

// After the project headers: X11 defines macros such as `None`.
#include <gdk/gdkx.h>

namespace kelvora::platform::gtk {

namespace {

Rect physical(const GdkRectangle& area, int scale) {
  return {{area.x * scale, area.y * scale},
          {static_cast<std::uint32_t>(std::max(0, area.width * scale)),
           static_cast<std::uint32_t>(std::max(0, area.height * scale))}};
}

// GDK keeps monitor areas in logical pixels (the X server's divided by the scale), so
// at scale 2 an odd edge is off by one; scaled desktops lay monitors and panels out on
// whole logical pixels, where this is exact.
Monitor describe(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.geometry = physical(geometry, scale);
  out.work_area = physical(work_area, scale);
  out.scale_factor = scale;
  return out;
}

}  // namespace

std::vector<Monitor> display_monitors() {
  assert_main_thread();
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> out;
  if (display == nullptr) return out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      out.push_back(describe(monitor));
    }
  }
  return out;
}

// Under X11 GDK names the first monitor when RandR marks none as primary (Xvfb, many
// single-monitor setups); Wayland marks none at all, so there the first one is taken
// in the same way.
std::optional<Monitor> display_primary_monitor() {
  assert_main_thread();
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

// Under X11 the window's frame on the desktop decides, and a window on no monitor has
// none. Wayland tells no client where its window is, only which monitors it shows
// on, and GDK names the one it entered last.
base::Result<std::optional<Monitor>> monitor_of(const GtkShellWindow& window) {
  assert_main_thread();
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window.gtk_window()));
  if (display != nullptr && !GDK_IS_X11_DISPLAY(display)) {
    if (surface == nullptr) return std::optional<Monitor>();
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface);
    if (monitor == nullptr) return std::optional<Monitor>();
    return std::optional<Monitor>(describe(monitor));
  }
  auto frame = KELVORA_TRY(window.outer_rect());
  const std::vector<Monitor> monitors = display_monitors();
  return monitor_overlapping_most(monitors, frame);
}

base::Result<PointerPosition> pointer_position() {
  assert_main_thread();
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return base::fail("no display");
  if (!GDK_IS_X11_DISPLAY(display)) {
    return base::fail("the window system does not tell where the pointer is on the desktop");
  }
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return base::fail("the seat has no pointer");
  GdkScreen* screen = nullptr;
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, &screen, &x, &y);
  const int scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
  return PointerPosition{x * scale, y * scale};
}

}  // namespace kelvora::platform::gtk
