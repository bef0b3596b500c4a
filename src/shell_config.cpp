/*
 * Fills the configuration from constants and build macros, without reading a file, and translates
 * it into what the platform layer takes. create_shell_config() builds the whole value, including
 * the main window, the tray icon and the per-service settings; application_settings() later copies
 * out the part that the windows and the event loop need.
 */
#include "src/shell_config.h"

#include "src/embedded_icon.h"

namespace kelvora::shell {

// The macro is used in an expression, so a build that leaves it undefined fails to compile instead
// of counting as a release build.
bool is_development_build() noexcept { return KELVORA_DEV_BUILD != 0; }

namespace {

platform::WindowSpec main_window() {
  platform::WindowSpec spec;
  spec.title = std::string(kMainWindowTitle);
  spec.width = 1280;
  spec.height = 860;
  spec.min_width = 900;
  spec.min_height = 600;
  spec.center = true;
  return spec;
}

// Each inner object is completed before it is moved into its parent. The deep-link block comes out
// as {"desktop": {"schemes": ["kelvora"]}}, and settings_for("deep-link") returns it without the
// outer name.
base::json::Value service_settings() {
  base::json::Value settings = base::json::Value::object();
  base::json::Value deep_link = base::json::Value::object();
  base::json::Value desktop = base::json::Value::object();
  desktop.set("schemes", base::json::Value::array({"kelvora"}));
  deep_link.set("desktop", std::move(desktop));
  settings.set("deep-link", std::move(deep_link));
  base::json::Value updater = base::json::Value::object();
  updater.set("endpoints", base::json::Value::array());
  updater.set("pubkey", "");
  settings.set("updater", std::move(updater));
  return settings;
}

}  // namespace

platform::ApplicationSettings ShellConfig::application_settings() const {
  // Initialised by position, so this list has to follow the member order of ApplicationSettings.
  platform::ApplicationSettings settings{
      identifier, product_name, version, build.base_address, windows, default_window_icon, {}, {}};
  if (tray_icon) {
    // The optional fields get their fallbacks here: with the tray built below, which sets no id,
    // title or tooltip, the icon gets the id "main" and two empty strings.
    settings.status_icon = platform::DeclaredStatusIcon{
        tray_icon->effective_id(),     tray_icon_image,
        tray_icon->icon_as_template,   tray_icon->menu_on_left_click,
        tray_icon->title.value_or(""), tray_icon->tooltip.value_or("")};
  }
  return settings;
}

base::Result<ShellConfig> create_shell_config() {
  ShellConfig config;
  config.product_name = "Kelvora";
  config.version = KELVORA_VERSION;
  config.identifier = std::string(kIdentifier);

  // A KELVORA_VERSION that is not a semantic version ends the creation here with an error.
  auto version = KELVORA_TRY(base::parse_semver(KELVORA_VERSION));
  config.package = {"Kelvora", std::move(version), "Kelvora Team",
                    "Kelvora - Học tiếng Đức Desktop App", "app"};

  config.windows.push_back(main_window());
  TrayIconSpec tray;
  tray.icon_path = "icons/32x32.png";
  tray.icon_as_template = true;
  tray.menu_on_left_click = true;
  tray.show_menu_on_left_click = true;
  config.tray_icon = tray;
  config.security.freeze_prototype = false;

  config.build.development_address = std::string(kDevelopmentAddress);
  config.build.production_address = std::string(kProductionAddress);
  // Both addresses are stored in either build; this one is what the page bridge and the windows
  // use.
  config.build.base_address =
      std::string(is_development_build() ? kDevelopmentAddress : kProductionAddress);

  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.bundle.macos_minimum_system_version = "10.13";
  config.bundle.dmg_window_width = 660;
  config.bundle.dmg_window_height = 400;
  config.bundle.dmg_app_position = {180, 170};
  config.bundle.dmg_applications_folder_position = {480, 170};

  config.service_settings = service_settings();

  const platform::RgbaImage icon{kEmbeddedIconRgba, kEmbeddedIconSide, kEmbeddedIconSide};
  config.default_window_icon = icon;
  config.tray_icon_image = icon;
  return config;
}

}  // namespace kelvora::shell
