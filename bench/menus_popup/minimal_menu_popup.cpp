// The yardstick for a context menu: a window, and a GtkMenu of 200 items built and
// popped up against a rectangle in it, as a GTK program does it by hand. Usage:
//   minimal_menu_popup [rounds]  times `rounds` popups itself, as popup_timing.h says;
//   minimal_menu_popup --on-key  pops the menu up whenever the window gets the key P,
//                                and writes the wall clock at the start of the key's
//                                handler (microseconds) to standard output, one line
//                                per popup, for a watcher of the X server to time.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/menus_popup/popup_timing.h"

namespace {

GtkWidget* window = nullptr;

void pop() {
  GtkWidget* menu = gtk_menu_new();
  for (int i = 0; i < 200; ++i) {
    const std::string text = "B_ài " + std::to_string(i + 1);
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(text.c_str());
    gtk_widget_show(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(static_cast<GtkWidget*>(data));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  const GdkRectangle rect{10, 10, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(window), &rect,
                         GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_p) return FALSE;
  const gint64 started = g_get_real_time();
  pop();
  std::printf("%lld\n", static_cast<long long>(started));
  std::fflush(stdout);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool on_key_press = argc > 1 && std::string_view(argv[1]) == "--on-key";
  const int rounds = argc > 1 && !on_key_press ? std::atoi(argv[1]) : 20;
  gtk_init(nullptr, nullptr);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal_menu_popup");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_widget_show_all(window);
  if (on_key_press) {
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_main();
    return 0;
  }
  menus_popup::PopupTiming timing(rounds, pop, [] { gtk_main_quit(); });
  timing.start();
  gtk_main();
  return 0;
}
