// The menubar's key routing: keys reach the page first, then WebKit's editing keys,
// then the menus' accelerators, a lone Alt and F10.

#include <algorithm>
#include <array>
#include <vector>

#include "platform/gtk/gtk_menus.h"

namespace kelvora::platform::gtk {

namespace {

constexpr auto kAcceleratorMods = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK |
                                                               GDK_MOD1_MASK | GDK_SUPER_MASK);

bool is_alt(guint keyval) { return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R; }

GdkModifierType event_mods(const GdkEventKey* event) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  auto state = static_cast<GdkModifierType>(event->state);
  gdk_keymap_add_virtual_modifiers(keymap, &state);
  return static_cast<GdkModifierType>(state & kAcceleratorMods);
}

// The key as the accelerators name it: its symbol in lower case, and the symbol of the
// same key unshifted and in the first layout, so that Shift+Digit1 and Ctrl+C under
// a Cyrillic layout still match.
std::array<guint, 3> event_keyvals(const GdkEventKey* event) {
  std::array<guint, 3> keyvals{gdk_keyval_to_lower(event->keyval), 0, 0};
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint keyval = 0;
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                          static_cast<GdkModifierType>(0), event->group, &keyval,
                                          nullptr, nullptr, nullptr)) {
    keyvals[1] = gdk_keyval_to_lower(keyval);
  }
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                          static_cast<GdkModifierType>(0), 0, &keyval, nullptr,
                                          nullptr, nullptr)) {
    keyvals[2] = gdk_keyval_to_lower(keyval);
  }
  return keyvals;
}

GtkWidget* find_accelerator(const std::vector<GtkMenus::Accelerator>& accelerators,
                            const std::array<guint, 3>& keyvals, GdkModifierType mods) {
  for (guint keyval : keyvals) {
    if (keyval == 0) continue;
    for (const auto& accel : accelerators) {
      if (accel.keyval == keyval && accel.mods == mods) return accel.item;
    }
  }
  return nullptr;
}

}  // namespace

// WebKit hands a key the page left alone back through gtk_main_do_event, and expects
// its web view to see it again: until then it passes the next key by the page. While
// a menu holds GTK's grab, that returning key goes to the menu instead, so the menu
// gives it back to the web view of its window. Such a key was seen before the menu
// opened; keys typed into the menu are all newer.
gboolean GtkMenus::on_menu_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* menus = static_cast<GtkMenus*>(data);
  if (event->time > menus->menu_opened_time_ || event->window == nullptr) return FALSE;
  gpointer owner = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(event->window), &owner);
  if (owner == nullptr || !GTK_IS_WINDOW(owner)) return FALSE;
  WindowMenus* state = menus->find(GTK_WINDOW(owner));
  if (state == nullptr) return FALSE;
  gtk_widget_event(state->view, reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

void GtkMenus::guard_keys(GtkWidget* shell) {
  g_signal_connect(shell, "key-press-event", G_CALLBACK(on_menu_key), this);
  g_signal_connect(shell, "key-release-event", G_CALLBACK(on_menu_key), this);
}

// Keys come here first. The web view takes every key press on its first pass and
// hands back, as a second event, those that neither the page nor WebKit's own
// bindings used; only those reach the menus. Releases never come back.
gboolean GtkMenus::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<WindowMenus*>(data);
  state->menus->last_key_time_ = std::max(state->menus->last_key_time_, event->time);
  const bool lone_alt = is_alt(event->keyval) && event_mods(event) == 0;
  const bool to_view = gtk_window_get_focus(GTK_WINDOW(widget)) == state->view;
  if (gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) {
    state->alt = lone_alt ? AltPress{.pressed = true} : AltPress{};
    return TRUE;
  }
  if (!to_view) {
    // Nothing in the window took the key: it never went to the page.
    state->alt = lone_alt ? AltPress{.pressed = true, .left_alone = true} : AltPress{};
  } else if (lone_alt && state->alt.pressed) {
    // The page left the Alt press alone; its release may have come already.
    state->alt.left_alone = true;
    if (state->alt.released) {
      state->alt = {};
      state->menus->open_bar(*state);
      return TRUE;
    }
  }
  if (state->menus->key_left_alone(*state, event)) return TRUE;
  // Returning false would let GtkWindow hand the key to the web view once more.
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

// A lone Alt opens the application menu once both its release has come and its press
// came back from the page unused, in whichever order.
gboolean GtkMenus::on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* state = static_cast<WindowMenus*>(data);
  state->menus->last_key_time_ = std::max(state->menus->last_key_time_, event->time);
  if (is_alt(event->keyval) && state->alt.pressed) {
    state->alt.released = true;
    if (state->alt.left_alone) {
      state->alt = {};
      state->menus->open_bar(*state);
    }
  }
  if (gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

gboolean GtkMenus::on_pointer_or_focus(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowMenus*>(data)->alt = {};
  return FALSE;
}

bool GtkMenus::key_left_alone(WindowMenus& state, GdkEventKey* event) {
  const GdkModifierType mods = event_mods(event);
  if (event->keyval == GDK_KEY_F10 && mods == 0) return open_bar(state);
  const auto keyvals = event_keyvals(event);
  GtkWidget* item = find_accelerator(state.own_accelerators, keyvals, mods);
  if (item == nullptr) item = find_accelerator(state.app_accelerators, keyvals, mods);
  if (item != nullptr) {
    // The item may be rebuilt by what its activation runs.
    g_object_ref(item);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    g_object_unref(item);
    return true;
  }
  if (gtk_window_activate_key(state.gtk_window, event)) return true;
  // Alt with a letter of the hidden application menu opens it at that submenu.
  if (mods == GDK_MOD1_MASK && !gtk_widget_get_visible(state.app_bar)) {
    gtk_widget_show(state.app_bar);
    if (gtk_window_activate_key(state.gtk_window, event)) return true;
    gtk_widget_hide(state.app_bar);
  }
  return false;
}

// Shows the application menu with its first submenu open, as F10 does in GTK; the
// window's own menubar when there is no application menu.
bool GtkMenus::open_bar(WindowMenus& state) {
  GtkWidget* bar = state.app_bar;
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  if (children == nullptr && state.own_bar != nullptr) {
    bar = state.own_bar;
    children = gtk_container_get_children(GTK_CONTAINER(bar));
  }
  if (children == nullptr) return false;
  auto* first = static_cast<GtkWidget*>(children->data);
  g_list_free(children);
  menu_opened_time_ = last_key_time_;
  gtk_widget_show(bar);
  gtk_widget_mnemonic_activate(first, FALSE);
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(first));
  // Another program holds the keyboard: nothing opened, so nothing to close it again.
  if (bar == state.app_bar && (submenu == nullptr || !gtk_widget_get_visible(submenu))) {
    gtk_widget_hide(bar);
    return false;
  }
  return true;
}

}  // namespace kelvora::platform::gtk
