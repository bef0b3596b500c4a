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

// How long a window presented with a desktop's token may take to come forward before
// the shell asks with a token of its own. A compositor that honours the token focuses
// it within a few frames; a late second request only repeats what was done.
constexpr guint kComeForwardMs = 400;

// The one window waiting to be seen coming forward. Main thread only.
struct PendingForward {
  GtkWindow* window = nullptr;  // weak: cleared when the window goes
  guint timer = 0;
};
PendingForward g_pending;

void forget_pending() {
  if (g_pending.timer != 0) g_source_remove(g_pending.timer);
  if (g_pending.window != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(g_pending.window),
                                 reinterpret_cast<gpointer*>(&g_pending.window));
  }
  g_pending = {};
}

bool has_come_forward(GtkWindow* window) {
  if (gtk_window_is_active(window)) return true;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window != nullptr &&
         (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FOCUSED) != 0;
}

// A desktop's token may be one the compositor never granted (sway gives none to a
// notification daemon, whose popup never has the keyboard focus), and nothing says so
// but the window staying away: then GDK asks for a token of the shell's own, as it
// does for a panel click.
gboolean come_forward_without_token(gpointer) {
  GtkWindow* window = g_pending.window;
  g_pending.timer = 0;
  forget_pending();
  // Hidden or sent away again meanwhile: that was the user's or the page's choice.
  if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window))) return G_SOURCE_REMOVE;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || has_come_forward(window) ||
      (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    return G_SOURCE_REMOVE;
  }
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  return G_SOURCE_REMOVE;
}

void watch_coming_forward(GtkWindow* window) {
  g_pending.window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&g_pending.window));
  g_pending.timer = g_timeout_add(kComeForwardMs, come_forward_without_token, nullptr);
}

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
  forget_pending();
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
  if (with_token) {
    gdk_wayland_display_set_startup_notification_id(display, nullptr);
    if (!has_come_forward(window)) watch_coming_forward(window);
  }
}

}  // namespace kelvora::platform::gtk
