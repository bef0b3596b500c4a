#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "platform/menus.h"
#include "platform/os_name.h"

namespace kelvora::platform {

// The standard application menu: six submenus of standard items, the same on every
// system except for their keys and the items a system does not have.

inline constexpr std::string_view kWindowMenuId = "__bridge_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__bridge_help_menu__";

// One standard entry of the menu. A title holding `{app}` gets the application's name.
struct StandardMenuEntry {
  StandardAction action = StandardAction::kSeparator;
  std::string_view title;
  std::optional<MenuAccelerator> macos_key;
  std::optional<MenuAccelerator> linux_key;
  bool on_linux = true;  // Services and Hide Others exist on macOS alone
};

// One submenu: its id (empty: generated), title and entries, in order.
struct StandardSubmenu {
  std::string_view id;
  std::string_view title;  // `{app}`: the application's name
  std::span<const StandardMenuEntry> entries;
};

std::span<const StandardSubmenu> standard_application_menu() noexcept;

// The menu for `os`, ready to install: its top level holds the six submenus. Entries a
// system does not have are left out, and so is a separator they would leave doubled
// or at an end. The About item shows `app_name` and `version`.
MenuNode application_menu(Os os, std::string_view app_name, std::string_view version);

}  // namespace kelvora::platform
