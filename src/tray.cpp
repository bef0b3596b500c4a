/*
 * Puts the shell's icon in the status area and turns its menu choices and clicks into window
 * actions. on_ready describes the icon, its menu and two handlers, and hands them to the
 * application's status icons. The handlers pass the item id or the event to handle_tray_menu and
 * handle_tray_event, which bring the main window forward or, for the quit item, end the
 * application.
 */
#include "src/tray.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kelvora::shell {
namespace {

// These ids tie the menu to its handler: tray_menu puts them on the items and handle_tray_menu
// compares against them.
constexpr std::string_view kShowItem = "show";
constexpr std::string_view kStudyItem = "study";
constexpr std::string_view kQuitItem = "quit";

platform::MenuNode plain_item(std::string_view id, std::string_view label) {
  platform::MenuNode item;
  item.kind = platform::MenuNode::Kind::kPlain;
  item.id = std::string(id);
  item.text = std::string(label);
  return item;
}

platform::MenuNode tray_menu() {
  platform::MenuNode menu;
  menu.kind = platform::MenuNode::Kind::kSubmenu;
  menu.children = {plain_item(kShowItem, "Mở Kelvora"), plain_item(kStudyItem, "Tiếp tục học"),
                   plain_item(kQuitItem, "Thoát")};
  return menu;
}

// Shown, raised and focused as it is: a minimised window comes back, which is what
// a user choosing "open" from the status area expects.
void bring_main_window_forward(platform::Application& app) {
  // Does nothing when no window has the label "main", as in a run that relabels its main window.
  if (platform::Window* main = app.find_window("main")) main->present();
}

}  // namespace

void handle_tray_menu(platform::Application& app, std::string_view item_id) {
  if (item_id == kShowItem || item_id == kStudyItem) {
    bring_main_window_forward(app);
  } else if (item_id == kQuitItem) {
    app.quit(0);
  }
}

void handle_tray_event(platform::Application& app, const platform::StatusIconEvent& event) {
  // Acts on the button's release only, so a press does not raise the window as well.
  if (event.kind == platform::StatusIconEvent::Kind::kClick &&
      event.button == platform::PointerButton::kLeft &&
      event.state == platform::PointerButtonState::kUp) {
    bring_main_window_forward(app);
  }
}

base::Result<void> TrayStartup::on_ready(platform::Application& app) {
  platform::StatusIcons* icons = app.status_icons();
  if (icons == nullptr) return base::fail("this desktop has no status area");
  // Four bytes a pixel: a 32 by 32 icon needs 4,096. An empty image would pass the size test as 0
  // equal to 0, so a zero width is checked too.
  if (icon_.pixels.size() != std::size_t{icon_.width} * icon_.height * 4 || icon_.width == 0) {
    (void)std::fprintf(stderr, "the configuration has no default window icon\n");
    std::abort();
  }
  platform::StatusIconSpec spec;
  spec.id = platform::generated_status_icon_id();
  spec.image = std::make_shared<platform::OwnedImage>(
      platform::OwnedImage{{icon_.pixels.begin(), icon_.pixels.end()}, icon_.width, icon_.height});
  spec.template_image = false;
  spec.menu = tray_menu();
  // The left click brings the window forward through on_event, so it must not open the menu.
  spec.menu_on_left_click = false;
  platform::StatusIconHandlers handlers;
  handlers.on_menu = [&app](std::string_view item_id) { handle_tray_menu(app, item_id); };
  handlers.on_event = [&app](const platform::StatusIconEvent& event) {
    handle_tray_event(app, event);
  };
  return icons->add(std::move(spec), std::move(handlers));
}

}  // namespace kelvora::shell
