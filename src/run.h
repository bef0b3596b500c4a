#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bridge/permissions.h"
#include "bridge/service_registry.h"
#include "services/permission_catalogue.h"
#include "src/shell_config.h"

namespace kelvora::shell {

// Makes the process safe to run in: SIGPIPE ignored, descriptors 0 to 2 open.
void prepare_process();

// What a program built around the run procedure may change. The kelvora program
// takes the defaults; test programs add commands of their own, a fixed invoke key
// or other window labels.
struct RunOptions {
  // Empty: a fresh random key for this run.
  std::string invoke_key;
  // Applied to the configuration after it is created.
  std::function<void(ShellConfig&)> adjust_config;
  // Registers further services after the built-in services.
  std::function<void(bridge::ServiceRegistry&)> add_services;
  std::span<const bridge::PermissionKey> catalogue = services::permission_catalogue();
  std::function<bridge::Capability()> capability = &bridge::application_capability;
  // The program's arguments after its name: addresses to open, nothing else.
  std::vector<std::string> arguments;
};

// The run procedure: assembles the application, creates the configuration on its
// creation thread, builds the application and runs its event loop. Returns the
// event loop's exit status.
int run(const RunOptions& options = {});

}  // namespace kelvora::shell
