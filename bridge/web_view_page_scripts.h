#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/service_registry.h"
#include "platform/web_view.h"

namespace kelvora::bridge {

// The channel service's fetch command; the transport client is rendered with its name.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__BRIDGE_CHANNEL__|fetch";

// What the start-up list of one web view depends on besides the run.
struct WebViewScriptOptions {
  std::string window_label;
  std::string web_view_label;
  bool zoom_hotkeys = false;
  // The web view's own page scripts, kept with their own flags.
  std::vector<platform::UserScript> own_scripts;
  // Freezes Object.prototype before the bridge core runs.
  bool freeze_prototype = false;
};

// The page's transport client, carrying the invoke key of this run: the only way the
// key reaches a page.
std::string render_transport_client(std::string_view invoke_key, std::string_view os_name,
                                    std::string_view fetch_channel_data_command);

// MediaRecorder for audio streams where the engine's own records none; leaves an
// engine that records audio alone.
std::string audio_recorder_script(std::string_view os_name);

// A service's page script as it goes into the start-up list: in a function of its
// own, so its names do not reach the page's global scope.
std::string wrap_service_script(std::string_view script);

// The page scripts of one run. The transport client is rendered once here; each
// web view gets its ordered list, every entry main-frame-only, when it is created.
class WebViewPageScripts {
 public:
  WebViewPageScripts(std::string_view invoke_key, std::string os_name,
                     std::string_view fetch_channel_data_command = kFetchChannelDataCommand);

  const std::string& transport_client() const noexcept { return transport_client_; }

  // Services are taken in registration order; those without a page script add none.
  std::vector<platform::UserScript> for_web_view(const WebViewScriptOptions& options,
                                                 const ServiceRegistry& services) const;

 private:
  std::string os_name_;
  std::string transport_client_;
};

}  // namespace kelvora::bridge
