#include "platform/gtk/gtk_menus.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/gtk/gtk_web_view.h"
#include "platform/hot_keys.h"
#include "platform/key_tables.h"
#include "platform/menu_label.h"

namespace kelvora::platform::gtk {

// A lone Alt under way: pressed with no other key or click since, its press back from
// the page unused, released.
struct AltPress {
  bool pressed = false;
  bool left_alone = false;
  bool released = false;
};

struct GtkMenus::WindowMenus {
  GtkMenus* menus = nullptr;
  GtkShellWindow* window = nullptr;
  GtkWindow* gtk_window = nullptr;
  GtkWidget* view = nullptr;
  GtkWidget* app_bar = nullptr;  // hidden until opened
  GtkWidget* own_bar = nullptr;  // the window's own menubar, always shown
  std::vector<Accelerator> app_accelerators;
  std::vector<Accelerator> own_accelerators;
  AltPress alt;
};

namespace {

constexpr const char* kItemActionKey = "kelvora-menu-item";
constexpr auto kAcceleratorMods = static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK |
                                                               GDK_MOD1_MASK | GDK_SUPER_MASK);
// Menu icons are shown at the size of the menu text.
constexpr std::uint32_t kIconSize = 16;
constexpr std::uint32_t kLogoSize = 128;

// What a standard item shows and its key on Linux, when the menu gives none.
struct StandardItem {
  StandardAction action;
  std::string_view text;
  std::string_view key;  // a W3C code name; empty for none
  std::uint32_t mods;
};
constexpr std::array kStandardItems{
    StandardItem{StandardAction::kCopy, "&Copy", "KeyC", hot_key_mods::kControl},
    StandardItem{StandardAction::kCut, "Cu&t", "KeyX", hot_key_mods::kControl},
    StandardItem{StandardAction::kPaste, "&Paste", "KeyV", hot_key_mods::kControl},
    StandardItem{StandardAction::kSelectAll, "Select &All", "KeyA", hot_key_mods::kControl},
    StandardItem{StandardAction::kUndo, "&Undo", "KeyZ", hot_key_mods::kControl},
    StandardItem{StandardAction::kRedo, "&Redo", "KeyZ",
                 hot_key_mods::kControl | hot_key_mods::kShift},
    StandardItem{StandardAction::kMinimize, "&Minimize", "", 0},
    StandardItem{StandardAction::kMaximize, "Maximize", "", 0},
    StandardItem{StandardAction::kFullscreen, "Toggle Full Screen", "F11", 0},
    StandardItem{StandardAction::kHide, "Hide", "", 0},
    StandardItem{StandardAction::kCloseWindow, "C&lose Window", "KeyW", hot_key_mods::kControl},
    StandardItem{StandardAction::kQuit, "&Quit", "KeyQ", hot_key_mods::kControl},
    StandardItem{StandardAction::kAbout, "About", "", 0},
};

const StandardItem* standard_item(StandardAction action) {
  auto it = std::ranges::find(kStandardItems, action, &StandardItem::action);
  return it == kStandardItems.end() ? nullptr : &*it;
}

// What Linux has no place for: the macOS Services menu and the application-wide
// hiding of other applications.
bool hidden_on_linux(const MenuNode& node) {
  return node.kind == MenuNode::Kind::kStandard &&
         (node.action == StandardAction::kServices || node.action == StandardAction::kHideOthers ||
          node.action == StandardAction::kShowAll);
}

bool is_separator(const MenuNode& node) {
  return node.kind == MenuNode::Kind::kStandard && node.action == StandardAction::kSeparator;
}

bool is_alt(guint keyval) { return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R; }

std::optional<std::pair<guint, GdkModifierType>> gdk_accelerator(const MenuAccelerator& accel) {
  auto name = x11_keysym_name(accel.key);
  if (!name) return std::nullopt;
  const guint keyval = gdk_keyval_from_name(std::string(*name).c_str());
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return std::nullopt;
  unsigned mods = 0;
  if ((accel.mods & hot_key_mods::kShift) != 0) mods |= GDK_SHIFT_MASK;
  if ((accel.mods & hot_key_mods::kControl) != 0) mods |= GDK_CONTROL_MASK;
  if ((accel.mods & hot_key_mods::kAlt) != 0) mods |= GDK_MOD1_MASK;
  if ((accel.mods & hot_key_mods::kSuper) != 0) mods |= GDK_SUPER_MASK;
  return std::pair{gdk_keyval_to_lower(keyval), static_cast<GdkModifierType>(mods)};
}

std::optional<MenuAccelerator> accelerator_of(const MenuNode& node) {
  if (node.accelerator) return node.accelerator;
  if (node.kind != MenuNode::Kind::kStandard) return std::nullopt;
  const StandardItem* item = standard_item(node.action);
  if (item == nullptr || item->key.empty()) return std::nullopt;
  return MenuAccelerator{std::string(item->key), item->mods};
}

std::string text_of(const MenuNode& node) {
  if (!node.text.empty() || node.kind != MenuNode::Kind::kStandard) return node.text;
  const StandardItem* item = standard_item(node.action);
  return item == nullptr ? std::string() : std::string(item->text);
}

// A pixbuf of its own (the pixels are copied), scaled down to fit `largest` when it
// is bigger.
GdkPixbuf* pixbuf_of(const OwnedImage& image, std::uint32_t largest) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  if (image.height <= largest && image.width <= largest) return pixbuf;
  const double scale =
      static_cast<double>(largest) / static_cast<double>(std::max(image.width, image.height));
  const int width = std::max(1, static_cast<int>(image.width * scale));
  const int height = std::max(1, static_cast<int>(image.height * scale));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(pixbuf);
  return scaled;
}

// An item whose label is an accelerator label with the text's mnemonic, and an icon
// before it when there is one.
GtkWidget* labelled_item(GtkWidget* item, const MenuNode& node) {
  const std::string text = underscore_mnemonic_label(text_of(node));
  GtkWidget* label = gtk_accel_label_new(text.c_str());
  gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), item);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  GdkPixbuf* pixbuf = node.icon ? pixbuf_of(*node.icon, kIconSize) : nullptr;
  if (pixbuf == nullptr) {
    gtk_container_add(GTK_CONTAINER(item), label);
  } else {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    g_object_unref(pixbuf);
  }
  return label;
}

// Builds GTK menus from a menu snapshot. Accelerators are collected, not put in an
// accel group: a hidden menubar's items cannot take keys through GTK, and the keys
// must reach the page before them anyway.
class MenuBuilder {
 public:
  MenuBuilder(GtkMenus& menus, GtkWindow* window, std::vector<GtkMenus::Accelerator>* accelerators)
      : menus_(menus), window_(window), accelerators_(accelerators) {}

  // Appends the entries to `shell`; separators next to nothing are left out. Answers
  // whether anything was appended.
  bool fill(GtkMenuShell* shell, const std::vector<MenuNode>& entries, bool enabled) {
    bool any = false;
    bool separator_due = false;
    for (const MenuNode& node : entries) {
      if (hidden_on_linux(node)) continue;
      if (is_separator(node)) {
        separator_due = any;
        continue;
      }
      if (separator_due) {
        GtkWidget* line = gtk_separator_menu_item_new();
        gtk_widget_show(line);
        gtk_menu_shell_append(shell, line);
        separator_due = false;
      }
      gtk_menu_shell_append(shell, item(node, enabled));
      any = true;
    }
    return any;
  }

 private:
  GtkWidget* item(const MenuNode& node, bool enabled) {
    const bool usable = enabled && node.enabled;
    GtkWidget* item = nullptr;
    if (node.kind == MenuNode::Kind::kCheck) {
      item = gtk_check_menu_item_new();
      // Set before the activation is connected: GTK activates an item whose state
      // it changes.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked ? TRUE : FALSE);
    } else {
      item = gtk_menu_item_new();
    }
    GtkWidget* label = labelled_item(item, node);
    gtk_widget_show_all(item);
    gtk_widget_set_sensitive(item, node.enabled ? TRUE : FALSE);

    if (node.kind == MenuNode::Kind::kSubmenu) {
      GtkWidget* submenu = gtk_menu_new();
      menus_.guard_keys(submenu);
      // An empty submenu opens onto nothing: shown, but not to be chosen.
      if (!fill(GTK_MENU_SHELL(submenu), node.children, usable)) {
        gtk_widget_set_sensitive(item, FALSE);
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      return item;
    }

    if (auto accel = accelerator_of(node)) {
      if (auto gdk = gdk_accelerator(*accel)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk->first, gdk->second);
        if (accelerators_ != nullptr && usable) {
          accelerators_->push_back({gdk->first, gdk->second, item});
        }
      }
    }
    auto* action =
        new GtkMenus::ItemAction{&menus_, window_, node.kind, node.id, node.action, node.about};
    g_object_set_data_full(G_OBJECT(item), kItemActionKey, action,
                           [](gpointer data) { delete static_cast<GtkMenus::ItemAction*>(data); });
    return item;
  }

  GtkMenus& menus_;
  GtkWindow* window_;
  std::vector<GtkMenus::Accelerator>* accelerators_;
};

// Every menu item built here activates through one handler; separators and submenus
// carry no action.
void connect_items(GtkWidget* shell, GCallback handler) {
  gtk_container_foreach(
      GTK_CONTAINER(shell),
      [](GtkWidget* child, gpointer callback) {
        if (!GTK_IS_MENU_ITEM(child)) return;
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child))) {
          connect_items(submenu, reinterpret_cast<GCallback>(callback));
        }
        if (g_object_get_data(G_OBJECT(child), kItemActionKey) != nullptr) {
          g_signal_connect(child, "activate", reinterpret_cast<GCallback>(callback), nullptr);
        }
      },
      reinterpret_cast<gpointer>(handler));
}

void clear_shell(GtkWidget* shell) {
  gtk_container_foreach(
      GTK_CONTAINER(shell), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
}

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

void run_editing_command(GtkShellWindow& window, const char* command) {
  WebKitWebView* view = static_cast<GtkShellWebView&>(window.web_view()).widget();
  webkit_web_view_execute_editing_command(view, command);
}

void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen = gdk_window != nullptr &&
                          (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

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

GtkMenus::GtkMenus(std::function<void()> quit) : quit_(std::move(quit)) {}

GtkMenus::~GtkMenus() {
  for (auto& [gtk_window, state] : windows_) {
    g_signal_handlers_disconnect_by_data(gtk_window, state.get());
    g_signal_handlers_disconnect_by_data(state->view, state.get());
    if (state->app_bar != nullptr)
      g_signal_handlers_disconnect_by_data(state->app_bar, state.get());
  }
  if (about_dialog_ != nullptr) {
    GtkWidget* dialog = about_dialog_;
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
  WindowMenus* raw = state.get();
  // Connected before any menubar joins the window, so that these handlers see keys
  // before GTK's own menubar key (F10) does.
  g_signal_connect(state->gtk_window, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(state->gtk_window, "key-release-event", G_CALLBACK(on_key_release), raw);
  g_signal_connect(state->view, "button-press-event", G_CALLBACK(on_pointer_or_focus), raw);
  g_signal_connect(state->gtk_window, "destroy", G_CALLBACK(on_window_destroyed), raw);

  state->app_bar = gtk_menu_bar_new();
  guard_keys(state->app_bar);
  gtk_widget_set_no_show_all(state->app_bar, TRUE);
  gtk_box_pack_start(window.content_box(), state->app_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(window.content_box(), state->app_bar, 0);
  g_signal_connect(state->app_bar, "deactivate", G_CALLBACK(on_app_bar_deactivated), raw);
  windows_.emplace(state->gtk_window, std::move(state));
  if (app_menu_) fill_bar(raw->app_bar, *app_menu_, *raw, raw->app_accelerators);
}

GtkMenus::WindowMenus* GtkMenus::find(GtkWindow* window) noexcept {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkMenus::fill_bar(GtkWidget* bar, const MenuNode& menu, WindowMenus& state,
                        std::vector<Accelerator>& accelerators) {
  clear_shell(bar);
  accelerators.clear();
  MenuBuilder builder(*this, state.gtk_window, &accelerators);
  builder.fill(GTK_MENU_SHELL(bar), menu.children, true);
  connect_items(bar, G_CALLBACK(on_item_activated));
}

base::Result<void> GtkMenus::popup(Window& window, const MenuNode& menu,
                                   std::optional<Position> at) {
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

  GdkRectangle rect{0, 0, 1, 1};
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

base::Result<void> GtkMenus::set_window_menu(Window& window, const MenuNode* menu) {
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
    gtk_box_reorder_child(shell_window.content_box(), state->own_bar, 1);
  }
  fill_bar(state->own_bar, *menu, *state, state->own_accelerators);
  gtk_widget_show(state->own_bar);
  return {};
}

base::Result<void> GtkMenus::set_application_menu(const MenuNode& menu) {
  app_menu_ = menu;
  for (auto& [gtk_window, state] : windows_) {
    fill_bar(state->app_bar, *app_menu_, *state, state->app_accelerators);
  }
  return {};
}

void GtkMenus::set_activation_handler(MenuActivated handler) { activated_ = std::move(handler); }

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

void GtkMenus::on_app_bar_deactivated(GtkMenuShell* shell, gpointer) {
  gtk_widget_hide(GTK_WIDGET(shell));
}

void GtkMenus::on_window_destroyed(GtkWidget* widget, gpointer data) {
  auto* state = static_cast<WindowMenus*>(data);
  g_signal_handlers_disconnect_by_data(widget, data);
  g_signal_handlers_disconnect_by_data(state->view, data);
  g_signal_handlers_disconnect_by_data(state->app_bar, data);
  state->menus->windows_.erase(GTK_WINDOW(widget));
}

void GtkMenus::on_item_activated(GtkMenuItem* item, gpointer) {
  const auto* action =
      static_cast<const ItemAction*>(g_object_get_data(G_OBJECT(item), kItemActionKey));
  if (action == nullptr) return;
  // A copy: what the activation runs may rebuild the menu and free the item's data.
  const ItemAction chosen = *action;
  chosen.menus->choose(chosen);
}

void GtkMenus::choose(const ItemAction& action) {
  if (action.kind != MenuNode::Kind::kStandard) {
    if (activated_) activated_(action.id);
    return;
  }
  run_standard(action.action, action.window, action.about.get());
}

void GtkMenus::run_standard(StandardAction action, GtkWindow* window, const AboutInfo* about) {
  switch (action) {
    case StandardAction::kQuit:
      if (quit_) quit_();
      return;
    case StandardAction::kAbout:
      show_about(find(window) != nullptr ? window : nullptr, about);
      return;
    default:
      break;
  }
  // The window may have gone while its menu was open.
  WindowMenus* state = find(window);
  if (state == nullptr) return;
  switch (action) {
    case StandardAction::kCopy:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardAction::kCut:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardAction::kPaste:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardAction::kSelectAll:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardAction::kUndo:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardAction::kRedo:
      run_editing_command(*state->window, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardAction::kMinimize:
    case StandardAction::kHide:
      gtk_window_iconify(window);
      break;
    case StandardAction::kMaximize:
      (void)state->window->toggle_maximize();
      break;
    case StandardAction::kFullscreen:
      toggle_fullscreen(window);
      break;
    case StandardAction::kCloseWindow:
      // As the window manager's close button: a page holding the close request keeps it.
      gtk_window_close(window);
      break;
    default:
      break;
  }
}

void GtkMenus::show_about(GtkWindow* parent, const AboutInfo* about) {
  if (about_dialog_ != nullptr) {
    gtk_window_present(GTK_WINDOW(about_dialog_));
    return;
  }
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  const AboutInfo info = about != nullptr ? *about : AboutInfo{};
  const char* name = info.name.empty() ? g_get_application_name() : info.name.c_str();
  gtk_about_dialog_set_program_name(dialog, name);
  std::string version = info.version;
  if (!info.short_version.empty() && info.short_version != info.version) {
    version = version.empty() ? info.short_version : version + " (" + info.short_version + ")";
  }
  if (!version.empty()) gtk_about_dialog_set_version(dialog, version.c_str());
  if (!info.comments.empty()) gtk_about_dialog_set_comments(dialog, info.comments.c_str());
  if (!info.copyright.empty()) gtk_about_dialog_set_copyright(dialog, info.copyright.c_str());
  if (!info.license.empty()) gtk_about_dialog_set_license(dialog, info.license.c_str());
  if (!info.website.empty()) {
    gtk_about_dialog_set_website(dialog, info.website.c_str());
    if (!info.website_label.empty()) {
      gtk_about_dialog_set_website_label(dialog, info.website_label.c_str());
    }
  }
  std::vector<const char*> authors;
  authors.reserve(info.authors.size() + 1);
  for (const std::string& author : info.authors) authors.push_back(author.c_str());
  if (!authors.empty()) {
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(dialog, authors.data());
  }
  if (!info.credits.empty()) {
    std::array<const char*, 2> people{info.credits.c_str(), nullptr};
    gtk_about_dialog_add_credit_section(dialog, "Credits", people.data());
  }
  if (info.icon) {
    if (GdkPixbuf* logo = pixbuf_of(*info.icon, kLogoSize)) {
      gtk_about_dialog_set_logo(dialog, logo);
      g_object_unref(logo);
    }
  }
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  about_dialog_ = GTK_WIDGET(dialog);
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&about_dialog_));
  gtk_widget_show(about_dialog_);
}

}  // namespace kelvora::platform::gtk
