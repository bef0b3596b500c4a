#pragma once

#include <string>
#include <string_view>

namespace kelvora::bridge {

// Page scripts of the built-in services, returned by their page_script(). The start-up
// list wraps each in its own function, so their names stay private.

// Service `path`: the path separators under `plugins.path`.
std::string path_page_script();
// Service `event`: `__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener`.
std::string event_page_script();
// Service `window`: drag regions and double-click maximisation.
std::string drag_page_script(std::string_view os_name);
// Service `webview`: `window.print` through the shell.
std::string print_page_script();
// Service `notification`: `window.Notification` through the shell, with the
// `__TEMPLATE_windows__` placeholder written as `false`.
std::string notification_page_script();

// Installed by the web view layer itself before the start-up list: `window.ipc`,
// posting to the web view's "ipc" message channel.
std::string window_message_script();

}  // namespace kelvora::bridge
