// What pages may read of a window: geometry in physical pixels and its state.

#include "platform/gtk/gtk_window.h"

// After the project headers: X11 defines macros such as `None`.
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

}  // namespace

std::string GtkShellWindow::title() const {
  const char* title = gtk_window_get_title(window_);
  return title != nullptr ? title : "";
}

WindowFlags GtkShellWindow::flags() const {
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

double GtkShellWindow::scale_factor() const {
  return gtk_widget_get_scale_factor(GTK_WIDGET(window_));
}

base::Result<Position> GtkShellWindow::inner_position() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return base::fail("runtime error: the window is not shown yet");
  if (!has_global_positions(widget)) return base::fail(std::string(kNoGlobalPositions));
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const int scale = gtk_widget_get_scale_factor(widget);
  return Position{physical(x, scale), physical(y, scale)};
}

base::Result<Rect> GtkShellWindow::outer_rect() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return base::fail("runtime error: the window is not shown yet");
  if (!has_global_positions(widget)) return base::fail(std::string(kNoGlobalPositions));
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const int scale = gtk_widget_get_scale_factor(widget);
  return Rect{{physical(frame.x, scale), physical(frame.y, scale)},
              {physical_length(frame.width, scale), physical_length(frame.height, scale)}};
}

base::Result<Position> GtkShellWindow::outer_position() const {
  auto rect = outer_rect();
  if (!rect) return std::unexpected(rect.error());
  return rect->position;
}

base::Result<Size> GtkShellWindow::outer_size() const {
  auto rect = outer_rect();
  if (!rect) return std::unexpected(rect.error());
  return rect->size;
}

// The size GTK gives the content: without client-side decorations and shadows.
Size GtkShellWindow::inner_size() const {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {physical_length(width, scale), physical_length(height, scale)};
}

Position GtkShellWindow::webview_position() const {
  GtkWidget* view = GTK_WIDGET(web_view_->widget());
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(view, GTK_WIDGET(window_), 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(view);
  return {physical(x, scale), physical(y, scale)};
}

Size GtkShellWindow::webview_size() const {
  GtkWidget* view = GTK_WIDGET(web_view_->widget());
  const int scale = gtk_widget_get_scale_factor(view);
  return {physical_length(gtk_widget_get_allocated_width(view), scale),
          physical_length(gtk_widget_get_allocated_height(view), scale)};
}

base::Result<void> GtkShellWindow::toggle_maximize() {
  if (!gtk_window_get_resizable(window_)) return {};
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return {};
}

}  // namespace kelvora::platform::gtk
