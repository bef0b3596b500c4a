#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/semver.h"
#include "platform/application.h"
#include "platform/window_spec.h"

namespace kelvora::shell {

// Package information the page can query (name, version, authors, ...).
struct PackageInfo {
  std::string name;
  base::SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The status-bar icon the configuration declares; the platform layer creates it
// when the application is built.
struct TrayIconSpec {
  std::string icon_path;
  std::optional<std::string> id;
  bool icon_as_template = false;
  bool menu_on_left_click = true;
  bool show_menu_on_left_click = true;
  std::optional<std::string> title;
  std::optional<std::string> tooltip;

  std::string effective_id() const { return id.value_or("main"); }
};

struct SecuritySettings {
  bool freeze_prototype = false;
};

struct BuildSettings {
  std::string development_address;
  std::string production_address;
  // The address relative window URLs resolve against; "index.html" is this itself.
  std::string base_address;
};

struct Point {
  int x = 0;
  int y = 0;
};

// Packaging data; nothing reads it at run time.
struct BundleSettings {
  std::vector<std::string> icons;
  std::string macos_minimum_system_version;
  int dmg_window_width = 0;
  int dmg_window_height = 0;
  Point dmg_app_position;
  Point dmg_applications_folder_position;
  std::vector<std::string> linux_deb_depends;
  std::string linux_deb_section;
  std::string linux_deb_priority;
};

// The whole compiled-in configuration; built once at start-up, read-only after.
struct ShellConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;

  std::vector<platform::WindowSpec> windows;
  std::optional<TrayIconSpec> tray_icon;
  SecuritySettings security;
  BuildSettings build;
  BundleSettings bundle;
  // Keyed by service name.
  base::json::Value service_settings;

  platform::RgbaImage default_window_icon;
  platform::RgbaImage tray_icon_image;

  // What the platform layer builds the event loop and the windows from.
  platform::ApplicationSettings application_settings() const;
  // The settings block of one service, or null when it has none.
  const base::json::Value* settings_for(std::string_view service) const noexcept {
    return service_settings.find(service);
  }
};

inline constexpr std::string_view kProductionAddress = "https://kelvora.app/chat";
inline constexpr std::string_view kDevelopmentAddress = "http://localhost:9003/chat";
inline constexpr std::string_view kIdentifier = "app.kelvora.desktop";
inline constexpr std::string_view kMainWindowTitle = "Kelvora - Học tiếng Đức";

// True in the build made with KELVORA_DEV=ON, whose base address is the
// development address; every other value is the same in both builds.
bool is_development_build() noexcept;

// Builds the compiled-in configuration. Fails only when one of the two page
// addresses does not parse.
base::Result<ShellConfig> create_shell_config();

}  // namespace kelvora::shell
