/*
 * Gives each attached window an application menu bar and, on request, a bar of its own, and keeps
 * the accelerators of both beside them. attach creates the per-window state that the signal
 * handlers receive as their data pointer, so it must outlive those connections. Setting the
 * application menu refills the bar of each attached window, while a window menu touches one window
 * alone. The state goes when its window is destroyed or when this object is, whichever comes
 * first.
 */
#include "platform/gtk/gtk_menus.h"

#include <utility>

#include "platform/gtk/gtk_menus_builder.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

GtkMenus::GtkMenus(std::function<void()> quit) : quit_(std::move(quit)) { assert_main_thread(); }

GtkMenus::~GtkMenus() {
  assert_main_thread();
  for (auto& [gtk_window, state] : windows_) {
    // The handlers hold a raw pointer to the state, so they are cut off before the map frees it.
    g_signal_handlers_disconnect_by_data(gtk_window, state.get());
    g_signal_handlers_disconnect_by_data(state->view, state.get());
    if (state->app_bar != nullptr)
      g_signal_handlers_disconnect_by_data(state->app_bar, state.get());
  }
  if (about_dialog_ != nullptr) {
    GtkWidget* dialog = about_dialog_;
    // The weak pointer would write null into this object's member when the dialog is finalized,
    // which may come after the member is gone if something else still holds a reference.
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&about_dialog_));
    gtk_widget_destroy(dialog);
  }
}

void GtkMenus::attach(GtkShellWindow& window) {
  auto state = std::make_unique<WindowMenus>();
  state->menus = this;
  state->window = &window;
  state->gtk_window = window.gtk_window();
  state->view = GTK_WIDGET(static_cast<GtkShellWebView&>(window.web_view()).widget());
  // The state lives on the heap, so this pointer stays valid when its owner moves into the map
  // below; `state` itself is empty after that move.
  WindowMenus* raw = state.get();
  // Connected before any menubar joins the window, so that these handlers see keys
  // before GTK's own menubar key (F10) does.
  g_signal_connect(state->gtk_window, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(state->gtk_window, "key-release-event", G_CALLBACK(on_key_release), raw);
  g_signal_connect(state->view, "button-press-event", G_CALLBACK(on_pointer_or_focus), raw);
  g_signal_connect(state->gtk_window, "destroy", G_CALLBACK(on_window_destroyed), raw);

  state->app_bar = gtk_menu_bar_new();
  guard_keys(state->app_bar);
  // A gtk_widget_show_all on the window must not reveal this bar; on_app_bar_deactivated hides it
  // again after use.
  gtk_widget_set_no_show_all(state->app_bar, TRUE);
  gtk_box_pack_start(window.content_box(), state->app_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(window.content_box(), state->app_bar, 0);
  g_signal_connect(state->app_bar, "deactivate", G_CALLBACK(on_app_bar_deactivated), raw);
  windows_.emplace(state->gtk_window, std::move(state));
  // Covers a window attached after the application menu was set; otherwise set_application_menu
  // fills the bar later.
  if (app_menu_) fill_bar(raw->app_bar, *app_menu_, *raw, raw->app_accelerators);
}

GtkMenus::WindowMenus* GtkMenus::find(GtkWindow* window) noexcept {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Replaces the whole content of a bar, so it serves both the first fill and later changes. The
// accelerators are emptied along with the items, so none of the former menu's stay behind.
void GtkMenus::fill_bar(GtkWidget* bar, const MenuNode& menu, WindowMenus& state,
                        std::vector<Accelerator>& accelerators) {
  clear_shell(bar);
  accelerators.clear();
  MenuBuilder builder(*this, state.gtk_window, &accelerators);
  builder.fill(GTK_MENU_SHELL(bar), menu.children, true);
  connect_items(bar, G_CALLBACK(on_item_activated));
}

// A null menu removes the window's own bar, and a later menu builds a new one. Fails for a window
// that was not attached or is already destroyed.
base::Result<void> GtkMenus::set_window_menu(Window& window, const MenuNode* menu) {
  assert_main_thread();
  auto& shell_window = static_cast<GtkShellWindow&>(window);
  WindowMenus* state = find(shell_window.gtk_window());
  if (state == nullptr) return base::fail("the window has no menus");
  if (menu == nullptr) {
    if (state->own_bar != nullptr) gtk_widget_destroy(state->own_bar);
    state->own_bar = nullptr;
    state->own_accelerators.clear();
    return {};
  }
  if (state->own_bar == nullptr) {
    state->own_bar = gtk_menu_bar_new();
    guard_keys(state->own_bar);
    gtk_box_pack_start(shell_window.content_box(), state->own_bar, FALSE, FALSE, 0);
    // Packing appends at the end of the box; index 1 puts this bar right below the application
    // bar, which attach placed at 0.
    gtk_box_reorder_child(shell_window.content_box(), state->own_bar, 1);
  }
  fill_bar(state->own_bar, *menu, *state, state->own_accelerators);
  gtk_widget_show(state->own_bar);
  return {};
}

base::Result<void> GtkMenus::set_application_menu(const MenuNode& menu) {
  assert_main_thread();
  // Kept so that attach can fill the bars of windows that come later.
  app_menu_ = menu;
  for (auto& [gtk_window, state] : windows_) {
    fill_bar(state->app_bar, *app_menu_, *state, state->app_accelerators);
  }
  return {};
}

void GtkMenus::set_activation_handler(MenuActivated handler) {
  assert_main_thread();
  activated_ = std::move(handler);
}

void GtkMenus::on_app_bar_deactivated(GtkMenuShell* shell, gpointer) {
  gtk_widget_hide(GTK_WIDGET(shell));
}

void GtkMenus::on_window_destroyed(GtkWidget* widget, gpointer data) {
  auto* state = static_cast<WindowMenus*>(data);
  g_signal_handlers_disconnect_by_data(widget, data);
  g_signal_handlers_disconnect_by_data(state->view, data);
  g_signal_handlers_disconnect_by_data(state->app_bar, data);
  // Must come last: erasing the entry frees `state`.
  state->menus->windows_.erase(GTK_WINDOW(widget));
}

}  // namespace kelvora::platform::gtk
