#pragma once

#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "bridge/permissions.h"
#include "bridge/service_registry.h"
#include "platform/application.h"
#include "platform/shell_config.h"

namespace kelvora::shell {

// The shell side of the page bridge for one run: the access table, the router and
// the transport endpoint, connected to the platform's scheme handlers and message
// channel. Lives for the whole run.
class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // Adds the `ipc` and `bridge` scheme handlers and the "ipc" message handler to
  // `setup`, and a step to its setup hook that gives the bridge the application.
  virtual void install(platform::ApplicationSetup& setup) = 0;
};

// Fails when the capability cannot be resolved against the permission catalogue.
base::Result<std::unique_ptr<PageBridge>> make_page_bridge(
    std::string invoke_key, const bridge::ServiceRegistry& services,
    const platform::ShellConfig& config, std::span<const bridge::PermissionKey> catalogue,
    const bridge::Capability& capability);

}  // namespace kelvora::shell
