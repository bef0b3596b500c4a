// A context menu opened by a command: built, shown at a place or the pointer, and
// destroyed once it is closed and its chosen item has run.

#include <algorithm>

#include "platform/gtk/gtk_menus.h"
#include "platform/gtk/gtk_menus_builder.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

namespace {

GdkDevice* pointer_of(GdkWindow* window) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
}

// A context menu lives until it is hidden and the chosen item has run: GTK activates
// the item right after the menu's deactivation, so the menu goes on the next idle.
void release_popup_later(GtkWidget* menu) {
  if (g_object_get_data(G_OBJECT(menu), "kelvora-popup-released") != nullptr) return;
  g_object_set_data(G_OBJECT(menu), "kelvora-popup-released", GINT_TO_POINTER(1));
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* done = static_cast<GtkWidget*>(data);
        gtk_widget_destroy(done);
        g_object_unref(done);
        return G_SOURCE_REMOVE;
      },
      menu);
}

}  // namespace

base::Result<void> GtkMenus::popup(Window& window, const MenuNode& menu,
                                   std::optional<Position> at) {
  assert_main_thread();
  auto& shell_window = static_cast<GtkShellWindow&>(window);
  GtkWidget* widget = GTK_WIDGET(shell_window.gtk_window());
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(widget)) {
    return base::fail("the window is not shown");
  }
  GtkWidget* popup = gtk_menu_new();
  g_object_ref_sink(popup);
  guard_keys(popup);
  MenuBuilder builder(*this, shell_window.gtk_window(), nullptr);
  if (!builder.fill(GTK_MENU_SHELL(popup), menu.children, true)) {
    gtk_widget_destroy(popup);
    g_object_unref(popup);
    return {};
  }
  connect_items(popup, G_CALLBACK(on_item_activated));
  gtk_menu_attach_to_widget(GTK_MENU(popup), widget, nullptr);

  GdkRectangle rect{.x = 0, .y = 0, .width = 1, .height = 1};
  if (at) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    rect.x = at->x / scale;
    rect.y = at->y / scale;
  } else {
    gdk_window_get_device_position(gdk_window, pointer_of(gdk_window), &rect.x, &rect.y, nullptr);
  }
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     release_popup_later(GTK_WIDGET(shell));
                   }),
                   nullptr);
  // A command has no event of its own to open the menu with; GTK takes the pointer
  // and the time for its grab from this one.
  menu_opened_time_ = last_key_time_;
  GdkEvent* trigger = gdk_event_new(GDK_NOTHING);
  gdk_event_set_device(trigger, pointer_of(gdk_window));
  gtk_menu_popup_at_rect(GTK_MENU(popup), gdk_window, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  if (!gtk_widget_get_visible(popup)) {
    release_popup_later(popup);
    return base::fail("the menu could not take the pointer and keyboard");
  }
  return {};
}

}  // namespace kelvora::platform::gtk
