#include "platform/gtk/gtk_activation.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <utility>

// After the project headers: X11 defines macros such as `None`.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include "platform/main_thread.h"

namespace kelvora::platform::gtk {
namespace {

// A token belongs to the action that came with it: one left unused this long is
// from an action that raised nothing, and must not raise the window later.
constexpr gint64 kFreshForUs = gint64{10} * G_USEC_PER_SEC;

struct KeptToken {
  std::string token;
  gint64 kept_at = 0;
};
KeptToken g_kept;  // main thread only

}  // namespace

void keep_activation_token(std::string token) {
  assert_main_thread();
  g_kept = KeptToken{std::move(token), g_get_monotonic_time()};
}

std::string take_activation_token() {
  assert_main_thread();
  KeptToken kept = std::exchange(g_kept, {});
  if (kept.token.empty() || g_get_monotonic_time() - kept.kept_at > kFreshForUs) return {};
  return std::move(kept.token);
}

void present_window(GtkWindow* window) {
  assert_main_thread();
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Under X11 a plain present may be refused as focus stealing; the server time of
  // the request makes it count as the user's own action.
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
    return;
  }
  // GDK hands the display's startup id to xdg-activation when it maps or focuses the
  // window; without one it asks the compositor for a token of its own, which the
  // compositor may not honour.
  const std::string token = take_activation_token();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const bool with_token = !token.empty() && GDK_IS_WAYLAND_DISPLAY(display);
  if (with_token) {
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    gtk_window_set_startup_id(window, token.c_str());
  }
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  // A token is good for one raise: a later one must not present it again.
  if (with_token) gdk_wayland_display_set_startup_notification_id(display, nullptr);
}

}  // namespace kelvora::platform::gtk
