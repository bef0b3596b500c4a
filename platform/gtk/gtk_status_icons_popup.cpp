/*
 * Shows an item's menu as a GTK menu when a host gives just a screen position, and carries out
 * choices. popup_menu builds new widgets from item->layout at each call and keeps the menu in
 * item->popup. Activating a widget leads to choose, which also serves the clicks that arrive over
 * D-Bus.
 */
#include <algorithm>

#include "platform/gtk/gtk_status_icons_item.h"

namespace kelvora::platform::gtk::status_icon {

void choose(const ItemPtr& item, const std::string& node_id, std::optional<StandardAction> action) {
  if (item->closed) return;
  // Quit does not go to on_menu, even when no quit function is set.
  if (action == StandardAction::kQuit) {
    if (auto quit = item->quit; quit && *quit) (*quit)();
    return;
  }
  if (!item->handlers.on_menu || node_id.empty()) return;
  // The copy keeps the handler alive while it runs, even if it clears item->handlers.
  auto handler = item->handlers.on_menu;
  handler(node_id);
}

namespace {

// What a menu widget needs when activated. The item owns the popup, so a strong pointer here would
// form a cycle; node_id is copied because the layout may change while the menu is open.
struct Choice {
  Weak item;
  std::string node_id;
  std::optional<StandardAction> action;
};

// A check item's new state is the model's to decide, through the handler.
void on_gtk_activate(GtkMenuItem*, gpointer data) {
  const auto* choice = static_cast<Choice*>(data);
  if (ItemPtr item = choice->item.lock()) choose(item, choice->node_id, choice->action);
}

void fill_gtk_menu(const ItemPtr& item, GtkWidget* menu, const DbusMenuItem& parent) {
  for (std::int32_t id : parent.children) {
    const DbusMenuItem* entry = item->layout.find(id);
    if (entry == nullptr) continue;
    const auto text = [&](const char* name) {
      auto it = entry->properties.find(name);
      return it == entry->properties.end() ? std::string() : std::get<std::string>(it->second);
    };
    GtkWidget* widget = nullptr;
    if (text("type") == "separator") {
      widget = gtk_separator_menu_item_new();
    } else if (text("toggle-type") == "checkmark") {
      widget = gtk_check_menu_item_new_with_mnemonic(text("label").c_str());
      const bool active = std::get<std::int32_t>(entry->properties.at("toggle-state")) == 1;
      // Changing the state emits activate, so it must happen before the handler is connected
      // below; otherwise building a checked item would count as a click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), active ? TRUE : FALSE);
    } else {
      widget = gtk_menu_item_new_with_mnemonic(text("label").c_str());
    }
    if (auto enabled = entry->properties.find("enabled"); enabled != entry->properties.end()) {
      gtk_widget_set_sensitive(widget, std::get<bool>(enabled->second) ? TRUE : FALSE);
    }
    // Opening a submenu is no choice, so its parent item gets no handler.
    if (text("children-display") == "submenu") {
      GtkWidget* submenu = gtk_menu_new();
      fill_gtk_menu(item, submenu, *entry);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    } else if (text("type") != "separator") {
      g_signal_connect_data(
          widget, "activate", G_CALLBACK(on_gtk_activate),
          new Choice{item, entry->node_id, entry->action},
          [](gpointer choice, GClosure*) { delete static_cast<Choice*>(choice); },
          G_CONNECT_DEFAULT);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

}  // namespace

// The host gave only a position on the screen, so the menu is placed at a point of
// the root window.
void popup_menu(const ItemPtr& item, int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  if (root == nullptr) return;
  // GTK holds its own references to a menu, so dropping ours would not close the old one.
  if (item->popup) gtk_widget_destroy(item->popup.get());
  item->popup.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
  fill_gtk_menu(item, item->popup.get(), item->layout.root());
  gtk_widget_show_all(item->popup.get());
  const int scale = std::max(1, gdk_window_get_scale_factor(root));
  // Dividing turns device pixels into GDK's scaled ones: at scale 2, an x of 1930 becomes 965.
  const GdkRectangle rect{x / scale, y / scale, 0, 0};
  // GTK takes the pointer and keyboard to grab from the event that opens a menu; a
  // host's call has none, so the seat's pointer stands in for a right press.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops this window reference, so the event needs one of its own.
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  trigger->button.x_root = rect.x;
  trigger->button.y_root = rect.y;
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root))) {
    gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
  }
  gtk_menu_popup_at_rect(GTK_MENU(item->popup.get()), root, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

}  // namespace kelvora::platform::gtk::status_icon
