/*
 * Assembles the default menu as a tree of MenuNode values, three levels deep: an unnamed root, its
 * top-level menus and their items. The small builders fill in only the fields each kind needs and
 * leave the rest at their defaults, so items start enabled and without accelerators. Nothing is
 * shown or registered here; the caller gets the finished tree by value.
 */
#include "platform/gtk/linux_application_menu.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace kelvora::platform::gtk {
namespace {

// The id stays empty: the system carries out standard items, so choosing one reports no id.
MenuNode standard(StandardAction action, std::string text = {}) {
  MenuNode node;
  node.kind = MenuNode::Kind::kStandard;
  node.action = action;
  node.text = std::move(text);
  return node;
}

MenuNode separator() { return standard(StandardAction::kSeparator); }

MenuNode submenu(std::string id, std::string text, std::initializer_list<MenuNode> items) {
  MenuNode node;
  node.kind = MenuNode::Kind::kSubmenu;
  node.id = std::move(id);
  node.text = std::move(text);
  // An initializer_list holds const elements, so the nodes are copied, not moved; a copied About
  // node still shares its AboutInfo through the pointer.
  node.children.assign(items.begin(), items.end());
  return node;
}

}  // namespace

MenuNode linux_application_menu(const std::string& product_name, const std::string& version) {
  auto about_info = std::make_shared<AboutInfo>();
  about_info->name = product_name;
  about_info->version = version;
  MenuNode about = standard(StandardAction::kAbout, "About " + product_name);
  // Filled in above while still mutable, since the node holds it as a pointer to const.
  about.about = std::move(about_info);

  MenuNode menu;
  menu.kind = MenuNode::Kind::kSubmenu;
  // In "C&lose Window" the l is marked, in "Cu&t" the t.
  menu.children = {
      submenu("__bridge_app_menu_1__", product_name,
              {about, separator(), standard(StandardAction::kServices, "Services"), separator(),
               standard(StandardAction::kHide, "Hide " + product_name),
               standard(StandardAction::kHideOthers, "Hide Others"), separator(),
               standard(StandardAction::kQuit, "Quit " + product_name)}),
      submenu("__bridge_app_menu_2__", "File",
              {standard(StandardAction::kCloseWindow, "C&lose Window")}),
      submenu("__bridge_app_menu_3__", "Edit",
              {standard(StandardAction::kUndo, "Undo"), standard(StandardAction::kRedo, "Redo"),
               separator(), standard(StandardAction::kCut, "Cu&t"),
               standard(StandardAction::kCopy, "&Copy"), standard(StandardAction::kPaste, "&Paste"),
               standard(StandardAction::kSelectAll, "Select &All")}),
      submenu("__bridge_app_menu_4__", "View",
              {standard(StandardAction::kFullscreen, "Toggle Full Screen")}),
      submenu("__bridge_window_menu__", "Window",
              {standard(StandardAction::kMinimize, "&Minimize"),
               standard(StandardAction::kMaximize, "Zoom"), separator(),
               standard(StandardAction::kCloseWindow, "C&lose Window")}),
      submenu("__bridge_help_menu__", "Help", {}),
  };
  return menu;
}

}  // namespace kelvora::platform::gtk
