/*
 * Creates the built-in services and hands each to the registry, which takes ownership, after
 * turning the OS name into the platform's enum value for the services that need it.
 */
#include "bridge/builtin_services.h"

#include <memory>
#include <optional>
#include <string>

#include "bridge/channel_service.h"
#include "bridge/event_service.h"
#include "bridge/image_service.h"
#include "bridge/menu_service.h"
#include "bridge/path_service.h"
#include "bridge/resources_service.h"
#include "bridge/service_page_scripts.h"
#include "bridge/tray_service.h"
#include "bridge/web_view_service.h"
#include "bridge/window_service.h"
#include "platform/os_name.h"

namespace kelvora::bridge {

void register_builtin_services(ServiceRegistry& registry, const AppInfo& app,
                               std::string_view os_name) {
  // Any name other than the macOS one selects Linux, with no error for an unknown name.
  const platform::Os os = os_name == platform::os_name(platform::Os::kMacos) ? platform::Os::kMacos
                                                                             : platform::Os::kLinux;
  registry.add(std::make_unique<PathService>(os, app.identifier));
  registry.add(std::make_unique<EventService>());
  registry.add(std::make_unique<WindowService>(os_name));
  registry.add(std::make_unique<WebViewService>());
  registry.add(std::make_unique<AppService>(app));
  registry.add(std::make_unique<ResourcesService>());
  registry.add(std::make_unique<ImageService>());
  // The menu and tray services are given the same PageMenus object, which lives until the last of
  // its holders lets go.
  auto menus = std::make_shared<PageMenus>();
  registry.add(std::make_unique<MenuService>(menus, app, os));
  registry.add(std::make_unique<TrayService>(menus));
  registry.add(std::make_unique<ChannelService>());
}

}  // namespace kelvora::bridge
