#include "bridge/web_view_page_scripts.h"

#include <utility>

#include "base/json.h"
#include "base/script_template.h"
#include "bridge/embedded_scripts.h"
#include "bridge/listener_names.h"

namespace kelvora::bridge {

namespace {

// The only page-to-shell pattern this shell produces.
constexpr std::string_view kPattern = "brownfield";

std::string metadata_script(const WebViewScriptOptions& options) {
  return base::ScriptTemplate()
      .raw("window_label", base::json::quote(options.window_label))
      .raw("webview_label", base::json::quote(options.web_view_label))
      .render(scripts::kMetadata);
}

std::string bridge_bundle(bool freeze_prototype) {
  const base::json::Value pattern(base::json::Object{{"pattern", kPattern}});
  const std::string event_dispatcher = base::ScriptTemplate()
                                           .value("listeners_function_name", kListenersFunctionName)
                                           .value("listeners_object_name", kListenersObjectName)
                                           .render(scripts::kEventDispatcher);
  return base::ScriptTemplate()
      .raw("freeze_prototype", freeze_prototype ? std::string(scripts::kFreezePrototype) : "")
      .raw("pattern_script",
           base::ScriptTemplate().value("pattern", pattern).render(scripts::kPattern))
      .raw("ipc_script", std::string(scripts::kIpcPattern))
      .raw("core_script", std::string(scripts::kCore))
      .raw("event_initialization_script", event_dispatcher)
      .render(scripts::kBundle);
}

platform::UserScript main_frame(std::string source) {
  return platform::UserScript{.source = std::move(source), .main_frame_only = true};
}

}  // namespace

std::string render_transport_client(std::string_view invoke_key, std::string_view os_name,
                                    std::string_view fetch_channel_data_command) {
  return base::ScriptTemplate()
      .raw("process_ipc_message_fn", std::string(scripts::kProcessIpcMessage))
      .value("os_name", os_name)
      .value("fetch_channel_data_command", fetch_channel_data_command)
      .value("invoke_key", invoke_key)
      .value("listeners_function_name", kListenersFunctionName)
      .render(scripts::kTransportClient);
}

std::string audio_recorder_script(std::string_view os_name) {
  return base::ScriptTemplate().value("os_name", os_name).render(scripts::kAudioRecorder);
}

std::string wrap_service_script(std::string_view script) {
  // The line break keeps a script that ends in a line comment from swallowing the close.
  std::string out = "(function () { ";
  out += script;
  out += "\n })();";
  return out;
}

WebViewPageScripts::WebViewPageScripts(std::string_view invoke_key, std::string os_name,
                                       std::string_view fetch_channel_data_command)
    : os_name_(std::move(os_name)),
      transport_client_(render_transport_client(invoke_key, os_name_, fetch_channel_data_command)) {
}

std::vector<platform::UserScript> WebViewPageScripts::for_web_view(
    const WebViewScriptOptions& options, const ServiceRegistry& services) const {
  std::vector<platform::UserScript> list;
  list.push_back(main_frame(std::string(scripts::kInternals)));
  list.push_back(main_frame(transport_client_));
  list.push_back(main_frame(metadata_script(options)));
  list.push_back(main_frame(bridge_bundle(options.freeze_prototype)));
  for (const auto& service : services.services()) {
    if (auto script = service->page_script()) {
      list.push_back(main_frame(wrap_service_script(*script)));
    }
  }
  list.push_back(main_frame(audio_recorder_script(os_name_)));
  list.insert(list.end(), options.own_scripts.begin(), options.own_scripts.end());
  if (options.zoom_hotkeys) {
    list.push_back(
        main_frame(base::ScriptTemplate().value("os_name", os_name_).render(scripts::kZoom)));
  }
  return list;
}

}  // namespace kelvora::bridge
