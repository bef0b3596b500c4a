/*
 * Creates the built-in services and hands each to the registry, which takes ownership. The order
 * of the calls matters, since it is the order in which the page scripts run.
 */
#include "bridge/builtin_families.h"

#include <memory>
#include <optional>
#include <string>

#include "bridge/channel_service.h"
#include "bridge/event_family.h"
#include "bridge/image_family.h"
#include "bridge/menu_family.h"
#include "bridge/page_scripts.h"
#include "bridge/path_family.h"
#include "bridge/resources_family.h"
#include "bridge/tray_family.h"
#include "bridge/webview_family.h"
#include "bridge/window_family.h"
#include "platform/os_name.h"

namespace kelvora::bridge {

void register_builtin_families(ServiceRegistry& registry, const AppInfo& app,
                               std::string_view os_name) {
  // Any name other than the macOS one counts as Linux here; the window family receives the name
  // itself instead.
  const platform::Os os = os_name == platform::os_name(platform::Os::kMacos) ? platform::Os::kMacos
                                                                             : platform::Os::kLinux;
  registry.add(std::make_unique<PathFamily>(os, app.identifier));
  registry.add(std::make_unique<EventFamily>());
  registry.add(std::make_unique<WindowFamily>(os_name));
  registry.add(std::make_unique<WebViewFamily>());
  registry.add(std::make_unique<AppFamily>(app));
  registry.add(std::make_unique<ResourcesFamily>());
  registry.add(std::make_unique<ImageFamily>());
  // The menu and tray families hold the same menu store, so it has to exist before either is made
  // and lives until both have released it.
  auto menus = std::make_shared<PageMenus>();
  registry.add(std::make_unique<MenuFamily>(menus, app, os));
  registry.add(std::make_unique<TrayFamily>(menus));
  registry.add(std::make_unique<ChannelService>());
}

}  // namespace kelvora::bridge
