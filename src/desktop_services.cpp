#include "src/desktop_services.h"

#include <memory>
#include <string>

#include "bridge/builtin_services.h"
#include "services/deep_link_service.h"
#include "services/global_shortcut_service.h"
#include "services/notification_service.h"

namespace kelvora::shell {

void register_desktop_services(bridge::ServiceRegistry& registry, const bridge::AppInfo& app) {
  registry.add(std::make_unique<services::GlobalShortcutService>());
  registry.add(std::make_unique<services::NotificationService>(app.name));
  registry.add(std::make_unique<services::DeepLinkService>());
}

void register_application_services(bridge::ServiceRegistry& registry, const bridge::AppInfo& app,
                                   std::string_view os_name) {
  register_desktop_services(registry, app);
  bridge::register_builtin_services(registry, app, os_name);
}

}  // namespace kelvora::shell
