#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "platform/gtk/gtk_menus.h"

namespace kelvora::platform::gtk {

// The data key under which a built item keeps its GtkMenus::ItemAction.
inline constexpr const char* kItemActionKey = "kelvora-menu-item";

// Builds GTK menus from a menu snapshot. Accelerators are collected, not put in an
// accel group: a hidden menubar's items cannot take keys through GTK, and the keys
// must reach the page before them anyway.
class MenuBuilder {
 public:
  MenuBuilder(GtkMenus& menus, GtkWindow* window, std::vector<GtkMenus::Accelerator>* accelerators)
      : menus_(menus), window_(window), accelerators_(accelerators) {}

  // Appends the entries to `shell`; separators next to nothing are left out. Answers
  // whether anything was appended.
  bool fill(GtkMenuShell* shell, const std::vector<MenuNode>& entries, bool enabled);

 private:
  GtkWidget* item(const MenuNode& node, bool enabled);

  GtkMenus& menus_;
  GtkWindow* window_;
  std::vector<GtkMenus::Accelerator>* accelerators_;
};

// Every menu item built here activates through one handler; separators and submenus
// carry no action.
void connect_items(GtkWidget* shell, GCallback handler);
void clear_shell(GtkWidget* shell);

// A pixbuf of its own (the pixels are copied), scaled down to fit `largest` when it
// is bigger; null for an image that holds no pixels.
GdkPixbuf* pixbuf_of(const OwnedImage& image, std::uint32_t largest);

}  // namespace kelvora::platform::gtk
