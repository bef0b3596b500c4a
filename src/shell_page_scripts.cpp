#include "src/shell_page_scripts.h"

#include <memory>
#include <string>

#include "bridge/web_view_page_scripts.h"
#include "platform/os_name.h"

namespace kelvora::shell {

std::function<std::vector<platform::UserScript>(const platform::WindowSpec&)> shell_page_scripts(
    std::string_view invoke_key, const bridge::ServiceRegistry& services,
    const ShellConfig& config) {
  // Rendered once: the transport client carries this run's key.
  auto startup = std::make_shared<const bridge::WebViewPageScripts>(
      invoke_key, std::string(platform::os_name(platform::kCurrentOs)));
  const bool freeze_prototype = config.security.freeze_prototype;
  return [startup, &services, freeze_prototype](const platform::WindowSpec& spec) {
    bridge::WebViewScriptOptions options;
    // One web view per window, under the window's label.
    options.window_label = spec.label;
    options.web_view_label = spec.label;
    options.zoom_hotkeys = spec.zoom_hotkeys_enabled;
    options.freeze_prototype = freeze_prototype;
    return startup->for_web_view(options, services);
  };
}

}  // namespace kelvora::shell
