#pragma once

#include <memory>
#include <string_view>

#include "bridge/app_family.h"
#include "bridge/page_menus.h"
#include "bridge/window_command.h"
#include "platform/application.h"
#include "platform/os_name.h"

namespace kelvora::bridge {

// The `menu` family: menus and items a page builds, kept in the calling web view's
// table, shown as context menus, a window's menubar or the application menu. The
// model changes on the task pool; the window system is changed on the main thread.
class MenuFamily final : public WindowSystemFamily, public platform::LifecycleObserver {
 public:
  MenuFamily(std::shared_ptr<PageMenus> menus, AppInfo app, platform::Os os);

  // Activations of items in the menus the shell shows reach the pages' channels.
  base::Result<void> on_ready(platform::Application& app) override;

 private:
  bool carries_out(std::string_view command) const override;
  void run(Invocation& invocation) const override;

  std::shared_ptr<PageMenus> menus_;
  AppInfo app_;
  platform::Os os_;
};

// Parses a page's accelerator text for a menu item, CommandOrControl as on `os`.
base::Result<MenuKey> menu_key(std::string_view text, platform::Os os);

}  // namespace kelvora::bridge
