#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/app_service.h"
#include "bridge/service_registry.h"

namespace kelvora::bridge {

// A service known by its name and optional page script alone: a built-in or desktop
// service whose commands are not built yet. It knows no command.
class ScriptOnlyService final : public Service {
 public:
  ScriptOnlyService(std::string name, std::optional<std::string> script = std::nullopt)
      : Service(std::move(name)), script_(std::move(script)) {}
  std::optional<std::string> page_script() const override { return script_; }

 private:
  std::optional<std::string> script_;
};

// Registers the built-in services in the order their page scripts run (path, event,
// window, webview, app, resources, image, menu, tray), then the channel service.
void register_builtin_services(ServiceRegistry& registry, const AppInfo& app,
                               std::string_view os_name);

}  // namespace kelvora::bridge
