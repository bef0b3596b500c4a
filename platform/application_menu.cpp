#include "platform/application_menu.h"

#include <array>
#include <memory>
#include <string>

#include "platform/hot_keys.h"

namespace kelvora::platform {

namespace {

using A = StandardAction;
namespace m = hot_key_mods;

// On macOS the Command key is the Super bit, Option the Alt bit.
constexpr std::uint32_t kCmd = m::kSuper;

MenuAccelerator key(std::string_view code, std::uint32_t mods) {
  return MenuAccelerator{std::string(code), mods};
}

// In each row the first key is for macOS and the second for Linux; a trailing `false` leaves the
// entry out on Linux.
const std::array<StandardMenuEntry, 8>& app_entries() {
  static const std::array<StandardMenuEntry, 8> entries = {{
      {A::kAbout, "About {app}", std::nullopt, std::nullopt},
      {A::kSeparator, "", std::nullopt, std::nullopt},
      {A::kServices, "Services", std::nullopt, std::nullopt, false},
      {A::kSeparator, "", std::nullopt, std::nullopt},
      {A::kHide, "Hide {app}", key("KeyH", kCmd), std::nullopt},
      {A::kHideOthers, "Hide Others", key("KeyH", kCmd | m::kAlt), std::nullopt, false},
      {A::kSeparator, "", std::nullopt, std::nullopt},
      {A::kQuit, "Quit {app}", key("KeyQ", kCmd), key("KeyQ", m::kControl)},
  }};
  return entries;
}

const std::array<StandardMenuEntry, 1>& file_entries() {
  static const std::array<StandardMenuEntry, 1> entries = {{
      {A::kCloseWindow, "C&lose Window", key("KeyW", kCmd), key("KeyW", m::kControl)},
  }};
  return entries;
}

const std::array<StandardMenuEntry, 7>& edit_entries() {
  static const std::array<StandardMenuEntry, 7> entries = {{
      {A::kUndo, "Undo", key("KeyZ", kCmd), key("KeyZ", m::kControl)},
      {A::kRedo, "Redo", key("KeyZ", kCmd | m::kShift), key("KeyZ", m::kControl | m::kShift)},
      {A::kSeparator, "", std::nullopt, std::nullopt},
      {A::kCut, "Cu&t", key("KeyX", kCmd), key("KeyX", m::kControl)},
      {A::kCopy, "&Copy", key("KeyC", kCmd), key("KeyC", m::kControl)},
      {A::kPaste, "&Paste", key("KeyV", kCmd), key("KeyV", m::kControl)},
      {A::kSelectAll, "Select &All", key("KeyA", kCmd), key("KeyA", m::kControl)},
  }};
  return entries;
}

const std::array<StandardMenuEntry, 1>& view_entries() {
  // F11 is used without modifiers, hence the 0.
  static const std::array<StandardMenuEntry, 1> entries = {{
      {A::kFullscreen, "Toggle Full Screen", key("KeyF", kCmd | m::kControl), key("F11", 0)},
  }};
  return entries;
}

const std::array<StandardMenuEntry, 4>& window_entries() {
  static const std::array<StandardMenuEntry, 4> entries = {{
      {A::kMinimize, "&Minimize", key("KeyM", kCmd), std::nullopt},
      {A::kMaximize, "Zoom", std::nullopt, std::nullopt},
      {A::kSeparator, "", std::nullopt, std::nullopt},
      {A::kCloseWindow, "C&lose Window", key("KeyW", kCmd), key("KeyW", m::kControl)},
  }};
  return entries;
}

// Replaces the first `{app}` only: with the name "Demo", "Hide {app}" becomes "Hide Demo". A title
// without the marker is returned unchanged.
std::string with_app_name(std::string_view title, std::string_view app_name) {
  std::string text(title);
  constexpr std::string_view kMarker = "{app}";
  if (auto at = text.find(kMarker); at != std::string::npos)
    text.replace(at, kMarker.size(), app_name);
  return text;
}

// A literal "&" of the application's name, in the marker form of a title.
std::string escaped(std::string_view name) {
  std::string out;
  for (const char c : name) out += c == '&' ? std::string_view("&&") : std::string_view(&c, 1);
  return out;
}

// On Linux Alt with the first letter opens a top-level menu (Alt+E opens Edit).
std::string marked_title(const std::string& title) { return "&" + title; }

}  // namespace

std::span<const StandardSubmenu> standard_application_menu() noexcept {
  // The first four submenus have an empty id and get a generated one later. Help has no entries,
  // but is still added to the menu.
  static const std::array<StandardSubmenu, 6> submenus = {{
      {"", "{app}", app_entries()},
      {"", "File", file_entries()},
      {"", "Edit", edit_entries()},
      {"", "View", view_entries()},
      {kWindowMenuId, "Window", window_entries()},
      {kHelpMenuId, "Help", {}},
  }};
  return submenus;
}

MenuNode application_menu(Os os, std::string_view app_name, std::string_view version) {
  auto about = std::make_shared<AboutInfo>();
  about->name = std::string(app_name);
  about->version = std::string(version);

  MenuNode menu;
  menu.kind = MenuNode::Kind::kSubmenu;
  int generated = 0;
  for (const StandardSubmenu& submenu : standard_application_menu()) {
    MenuNode node;
    node.kind = MenuNode::Kind::kSubmenu;
    ++generated;
    node.id = submenu.id.empty() ? "__bridge_app_menu_" + std::to_string(generated) + "__"
                                 : std::string(submenu.id);
    node.text = os == Os::kLinux ? marked_title(with_app_name(submenu.title, escaped(app_name)))
                                 : with_app_name(submenu.title, app_name);
    for (const StandardMenuEntry& entry : submenu.entries) {
      if (os == Os::kLinux && !entry.on_linux) continue;
      const bool separator = entry.action == A::kSeparator;
      // A separator never opens a menu nor follows another.
      if (separator && (node.children.empty() || node.children.back().action == A::kSeparator)) {
        continue;
      }
      MenuNode item;
      item.kind = MenuNode::Kind::kStandard;
      item.action = entry.action;
      item.text = with_app_name(entry.title, app_name);
      item.accelerator = os == Os::kMacos ? entry.macos_key : entry.linux_key;
      if (entry.action == A::kAbout) item.about = about;
      node.children.push_back(std::move(item));
    }
    if (!node.children.empty() && node.children.back().action == A::kSeparator &&
        node.children.back().kind == MenuNode::Kind::kStandard) {
      node.children.pop_back();
    }
    menu.children.push_back(std::move(node));
  }
  return menu;
}

}  // namespace kelvora::platform
