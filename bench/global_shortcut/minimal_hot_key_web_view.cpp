// The yardstick for a shortcut's way to the page: a web view in a window, and a key
// grab on an X connection of its own whose presses reach the page with one script
// evaluation each.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <initializer_list>

namespace {

WebKitWebView* view = nullptr;
Display* display = nullptr;

gboolean on_x_events(int, GIOCondition, gpointer) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    const char* script = event.type == KeyPress ? "window.onShortcut && onShortcut('Pressed')"
                                                : "window.onShortcut && onShortcut('Released')";
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* page_url = g_getenv("MINIMAL_PAGE_URL");
  if (page_url == nullptr) {
    g_printerr("set MINIMAL_PAGE_URL\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const int code = XKeysymToKeycode(display, XK_F7);
  for (unsigned lock :
       {0U, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
    XGrabKey(display, code, lock, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  g_unix_fd_add(ConnectionNumber(display), G_IO_IN, on_x_events, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, page_url);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  XCloseDisplay(display);
  return 0;
}
