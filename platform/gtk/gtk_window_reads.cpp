// What pages may read of a window: geometry in physical pixels and its state.

#include <algorithm>
#include <optional>

#include "platform/gtk/gtk_window.h"
#include "platform/main_thread.h"

// After the project headers: X11 defines macros such as `None`.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace kelvora::platform::gtk {

namespace {

constexpr const char* kNoGlobalPositions =
    "the window system does not tell windows their place on the desktop";

std::int32_t physical(int logical, int scale) { return logical * scale; }
std::uint32_t physical_length(int logical, int scale) {
  return logical > 0 ? static_cast<std::uint32_t>(logical * scale) : 0;
}

// Global positions exist only under X11; Wayland keeps them from clients.
bool has_global_positions(GtkWidget* widget) {
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
}

// Positions come from the X server in its own (physical) pixels: GDK keeps them in
// logical pixels, which at scale 2 cannot say an odd position, and window managers
// place windows on odd pixels all the time.
base::Result<Position> x11_origin(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  GdkWindow* root = gdk_screen_get_root_window(gdk_window_get_screen(window));
  int x = 0;
  int y = 0;
  ::Window child = 0;
  gdk_x11_display_error_trap_push(display);
  const Bool same_screen =
      XTranslateCoordinates(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                            GDK_WINDOW_XID(root), 0, 0, &x, &y, &child);
  if (gdk_x11_display_error_trap_pop(display) != 0 || same_screen == False) {
    return base::fail("the X server cannot place the window");
  }
  return Position{x, y};
}

struct FrameExtents {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
};

// The window manager's frame as it announces it (_NET_FRAME_EXTENTS, physical pixels);
// none when it does not.
std::optional<FrameExtents> x11_frame_extents(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4,
                         False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<FrameExtents> extents;
  if (!failed && data != nullptr && type == XA_CARDINAL && format == 32 && count == 4) {
    // Format 32 properties arrive as longs, whatever their size.
    const auto* values = reinterpret_cast<const long*>(data);
    extents =
        FrameExtents{static_cast<std::int32_t>(values[0]), static_cast<std::int32_t>(values[1]),
                     static_cast<std::int32_t>(values[2]), static_cast<std::int32_t>(values[3])};
  }
  if (data != nullptr) XFree(data);
  return extents;
}

// Without global positions (Wayland) the window draws its own frame: the title bar
// and the content, inside a margin for the shadow that is no part of the window as
// the user sees it. The frame is what the window's drawn children cover together.
Size drawn_frame_size(GtkWidget* window) {
  struct Frame {
    GdkRectangle area{};
    bool any = false;
  } frame;
  gtk_container_forall(
      GTK_CONTAINER(window),
      [](GtkWidget* child, gpointer data) {
        if (gtk_widget_get_visible(child) == FALSE) return;
        GtkAllocation area{};
        gtk_widget_get_allocation(child, &area);
        if (area.width <= 1 || area.height <= 1) return;  // not allocated yet
        auto* found = static_cast<Frame*>(data);
        if (found->any) {
          gdk_rectangle_union(&found->area, &area, &found->area);
        } else {
          found->area = area;
          found->any = true;
        }
      },
      &frame);
  if (!frame.any) {
    // Before its first allocation the window is its default size.
    gtk_window_get_size(GTK_WINDOW(window), &frame.area.width, &frame.area.height);
  }
  const int scale = gtk_widget_get_scale_factor(window);
  return {physical_length(frame.area.width, scale), physical_length(frame.area.height, scale)};
}

}  // namespace

std::string GtkShellWindow::title() const {
  assert_main_thread();
  const char* title = gtk_window_get_title(window_);
  return title != nullptr ? title : "";
}

WindowFlags GtkShellWindow::flags() const {
  assert_main_thread();
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  const GdkWindowState state =
      gdk_window != nullptr ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
  WindowFlags flags;
  flags.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  flags.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  flags.maximized = gtk_window_is_maximized(window_) != FALSE;
  flags.focused = gtk_window_is_active(window_) != FALSE;
  flags.decorated = gtk_window_get_decorated(window_) != FALSE;
  flags.resizable = gtk_window_get_resizable(window_) != FALSE;
  flags.maximizable = maximizable_ && flags.resizable;
  flags.minimizable = minimizable_;
  flags.closable = gtk_window_get_deletable(window_) != FALSE;
  flags.visible = gtk_widget_get_visible(widget) != FALSE;
  flags.enabled = gtk_widget_get_sensitive(widget) != FALSE;
  flags.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  return flags;
}

// GTK 3 scales by whole numbers only (GDK_SCALE, or the desktop's window scaling);
// the fractional scaling of X11 desktops is a font DPI setting that leaves window
// pixels alone, so pages never see a fractional factor here.
double GtkShellWindow::scale_factor() const {
  assert_main_thread();
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

base::Result<Position> GtkShellWindow::inner_position() const {
  assert_main_thread();
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return base::fail("the window is not shown yet");
  if (!has_global_positions(widget)) return base::fail(std::string(kNoGlobalPositions));
  return x11_origin(gdk_window);
}

base::Result<Rect> GtkShellWindow::outer_rect() const {
  assert_main_thread();
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return base::fail("the window is not shown yet");
  if (!has_global_positions(widget)) return base::fail(std::string(kNoGlobalPositions));
  const int scale = gtk_widget_get_scale_factor(widget);
  const std::optional<FrameExtents> frame = x11_frame_extents(gdk_window);
  if (!frame) {
    // A window manager that does not announce its frame: GDK finds the frame window
    // itself, in logical pixels.
    GdkRectangle area{};
    gdk_window_get_frame_extents(gdk_window, &area);
    return Rect{{physical(area.x, scale), physical(area.y, scale)},
                {physical_length(area.width, scale), physical_length(area.height, scale)}};
  }
  auto origin = KELVORA_TRY(x11_origin(gdk_window));
  const int width = gdk_window_get_width(gdk_window) * scale;
  const int height = gdk_window_get_height(gdk_window) * scale;
  return Rect{{origin.x - frame->left, origin.y - frame->top},
              {static_cast<std::uint32_t>(std::max(0, width + frame->left + frame->right)),
               static_cast<std::uint32_t>(std::max(0, height + frame->top + frame->bottom))}};
}

base::Result<Position> GtkShellWindow::outer_position() const {
  return KELVORA_TRY(outer_rect()).position;
}

base::Result<Size> GtkShellWindow::outer_size() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (gtk_widget_get_window(widget) != nullptr && !has_global_positions(widget)) {
    return drawn_frame_size(widget);
  }
  return KELVORA_TRY(outer_rect()).size;
}

// The size GTK gives the content: without client-side decorations and shadows.
Size GtkShellWindow::inner_size() const {
  assert_main_thread();
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {physical_length(width, scale), physical_length(height, scale)};
}

Position GtkShellWindow::web_view_position() const {
  assert_main_thread();
  GtkWidget* view = GTK_WIDGET(web_view_->widget());
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(view, GTK_WIDGET(window_), 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(view);
  return {physical(x, scale), physical(y, scale)};
}

Size GtkShellWindow::web_view_size() const {
  assert_main_thread();
  GtkWidget* view = GTK_WIDGET(web_view_->widget());
  const int scale = gtk_widget_get_scale_factor(view);
  return {physical_length(gtk_widget_get_allocated_width(view), scale),
          physical_length(gtk_widget_get_allocated_height(view), scale)};
}

base::Result<void> GtkShellWindow::toggle_maximize() {
  assert_main_thread();
  if (!gtk_window_get_resizable(window_)) return {};
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return {};
}

}  // namespace kelvora::platform::gtk
