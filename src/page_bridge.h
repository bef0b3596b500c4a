#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "bridge/permissions.h"
#include "bridge/service_registry.h"
#include "platform/application.h"
#include "platform/process_environment.h"
#include "src/shell_config.h"

namespace kelvora::shell {

// The shell side of the page bridge for one run: the access table, the router, the
// transport endpoint, the task pool and the context the services reach the
// application through. Lives for the whole run.
class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // Hands each service its context and its settings block from the configuration,
  // in registration order. Fails, naming the service, when one refuses them.
  virtual base::Result<void> initialise_services(const ShellConfig& config) = 0;
  // Adds the `ipc` and `bridge` scheme handlers, the "ipc" message handler, the
  // bridge's lifecycle observer and its window observer to `setup`.
  virtual void install(platform::ApplicationSetup& setup) = 0;
};

// Fails when the capability cannot be resolved against the permission catalogue.
// `environment` is what the services' context gives them of the process; it outlives
// the bridge.
base::Result<std::unique_ptr<PageBridge>> make_page_bridge(
    std::string invoke_key, bridge::ServiceRegistry& services, const ShellConfig& config,
    std::span<const bridge::PermissionKey> catalogue, const bridge::Capability& capability,
    const platform::ProcessEnvironment& environment);

}  // namespace kelvora::shell
