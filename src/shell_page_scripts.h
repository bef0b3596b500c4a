#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "bridge/service_registry.h"
#include "platform/web_view.h"
#include "platform/window_spec.h"
#include "src/shell_config.h"

namespace kelvora::shell {

// The page scripts of every web view of this run, for the platform layer to
// inject. `services` must outlive the returned function.
std::function<std::vector<platform::UserScript>(const platform::WindowSpec&)> shell_page_scripts(
    std::string_view invoke_key, const bridge::ServiceRegistry& services,
    const ShellConfig& config);

}  // namespace kelvora::shell
