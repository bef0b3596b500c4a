/*
 * Turns a menu snapshot into GTK menu items. `fill` walks one level of entries and calls `item`
 * for each one shown, and `item` calls `fill` again for a submenu, so the nesting follows the
 * snapshot. Keys, given by the node or by the table of Linux defaults, are converted to GDK
 * values, drawn in the label and collected for the window's own key handling. An item that can be
 * chosen carries its action as object data; connect_items looks for that data, so it has to run
 * after the tree is filled.
 */
#include "platform/gtk/gtk_menus_builder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/hot_keys.h"
#include "platform/key_tables.h"
#include "platform/menu_label.h"

namespace kelvora::platform::gtk {

namespace {

// Menu icons are shown at the size of the menu text.
constexpr std::uint32_t kIconSize = 16;

// What a standard item shows and its key on Linux, when the menu gives none.
struct StandardItem {
  StandardAction action;
  // `&` marks the mnemonic; labelled_item converts it to GTK's underscore form.
  std::string_view text;
  std::string_view key;  // a W3C code name; empty for none
  std::uint32_t mods;
};
// Separators, Services, Hide Others and Show All have no entry, so lookups for them answer null.
// Undo and Redo share a key and differ only by Shift, which works because modifiers are compared
// exactly.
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
  // The kind is tested as well, so that whatever `action` holds in a plain item is never taken for
  // a separator.
  return node.kind == MenuNode::Kind::kStandard && node.action == StandardAction::kSeparator;
}

// Goes from code name to X11 symbol name to GDK key value, and answers nothing when either step
// does not know the key. The result must have the form the key handler compares with: a lower-case
// symbol and just these four modifier bits. Redo's default becomes GDK_KEY_z with Control and
// Shift.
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

// The node's own key wins; only a standard item falls back to the table, so a plain item without a
// key has none.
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

// An item whose label is an accelerator label with the text's mnemonic, and an icon
// before it when there is one.
GtkWidget* labelled_item(GtkWidget* item, const MenuNode& node) {
  const std::string text = underscore_mnemonic_label(text_of(node));
  GtkWidget* label = gtk_accel_label_new(text.c_str());
  gtk_label_set_use_underline(GTK_LABEL(label), TRUE);
  // The label is made by hand, so it must be told which widget its mnemonic activates.
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), item);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  // An icon without usable pixels is treated like no icon.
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
  // The item owns the label; it is returned so that the caller can set the key it shows.
  return label;
}

}  // namespace

GdkPixbuf* pixbuf_of(const OwnedImage& image, std::uint32_t largest) {
  // Four bytes per pixel with no row padding: 16 by 16 needs exactly 1024 bytes. GDK would read
  // past the buffer if it were shorter.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  // The pixbuf keeps its own reference to the bytes.
  g_bytes_unref(bytes);
  if (image.height <= largest && image.width <= largest) return pixbuf;
  // The longer side decides, which keeps the proportions: 64 by 32 with a limit of 16 gives a
  // scale of 0.25 and 16 by 8. In a very flat image the short side would round down to 0, so it is
  // held at 1.
  const double scale =
      static_cast<double>(largest) / static_cast<double>(std::max(image.width, image.height));
  const int width = std::max(1, static_cast<int>(image.width * scale));
  const int height = std::max(1, static_cast<int>(image.height * scale));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(pixbuf);
  return scaled;
}

bool MenuBuilder::fill(GtkMenuShell* shell, const std::vector<MenuNode>& entries, bool enabled) {
  bool any = false;
  bool separator_due = false;
  for (const MenuNode& node : entries) {
    if (hidden_on_linux(node)) continue;
    if (is_separator(node)) {
      // A separator is only noted here and drawn once another item follows. Separator, Copy,
      // separator, separator, Paste, separator thus gives Copy, one line, Paste.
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

GtkWidget* MenuBuilder::item(const MenuNode& node, bool enabled) {
  // `enabled` carries the state of the menus above. An item inside a disabled submenu cannot be
  // reached by pointer, but its key would still choose it, so `usable` decides what is collected
  // below.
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
    // Returning here leaves a submenu item without action or accelerator, even if its node names a
    // key.
    return item;
  }

  if (auto accel = accelerator_of(node)) {
    if (auto gdk = gdk_accelerator(*accel)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk->first, gdk->second);
      // A context menu passes no list, so its keys are shown but do not act. The entry holds a
      // plain pointer to the item and must not outlive it. When two items share a key, the one
      // collected first wins.
      if (accelerators_ != nullptr && usable) {
        accelerators_->push_back({.keyval = gdk->first, .mods = gdk->second, .item = item});
      }
    }
  }
  auto* action = new GtkMenus::ItemAction{.menus = &menus_,
                                          .window = window_,
                                          .kind = node.kind,
                                          .id = node.id,
                                          .action = node.action,
                                          .about = node.about};
  // The item now owns the action and deletes it when it is finalized.
  g_object_set_data_full(G_OBJECT(item), kItemActionKey, action,
                         [](gpointer data) { delete static_cast<GtkMenus::ItemAction*>(data); });
  return item;
}

// Run this once per built tree; a second pass would connect the handler again and run each choice
// twice.
void connect_items(GtkWidget* shell, GCallback handler) {
  gtk_container_foreach(
      GTK_CONTAINER(shell),
      [](GtkWidget* child, gpointer callback) {
        if (!GTK_IS_MENU_ITEM(child)) return;
        // A submenu is not among the item's container children, so it has to be fetched and walked
        // separately.
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child))) {
          connect_items(submenu, reinterpret_cast<GCallback>(callback));
        }
        if (g_object_get_data(G_OBJECT(child), kItemActionKey) != nullptr) {
          g_signal_connect(child, "activate", reinterpret_cast<GCallback>(callback), nullptr);
        }
      },
      reinterpret_cast<gpointer>(handler));
}

// The shell itself stays and can be filled again. Accelerators collected from the destroyed items
// must be dropped along with them.
void clear_shell(GtkWidget* shell) {
  gtk_container_foreach(
      GTK_CONTAINER(shell), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
}

}  // namespace kelvora::platform::gtk
