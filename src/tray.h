#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/application.h"

namespace kelvora::shell {

// The shell's own status-bar icon: built once the main window exists, with a menu
// that brings the window back or quits, and a left click that brings it forward.
class TrayStartup final : public platform::LifecycleObserver {
 public:
  // `icon` is the default window icon, shown in colour; it must outlive the run.
  explicit TrayStartup(platform::RgbaImage icon) : icon_(icon) {}

  // Fails with the status area's own error when the icon cannot be added.
  base::Result<void> on_ready(platform::Application& app) override;

 private:
  platform::RgbaImage icon_;
};

// What the tray menu's items and the icon's clicks do.
void handle_tray_menu(platform::Application& app, std::string_view item_id);
void handle_tray_event(platform::Application& app, const platform::StatusIconEvent& event);

}  // namespace kelvora::shell
