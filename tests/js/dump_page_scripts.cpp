// Writes the page scripts as the shell renders them, as one JSON object on standard
// output, for the script tests that run them in node.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "bridge/builtin_services.h"
#include "bridge/channel.h"
#include "bridge/event_hub.h"
#include "bridge/mouse_buttons.h"
#include "bridge/posted_message.h"
#include "bridge/service_page_scripts.h"
#include "bridge/service_registry.h"
#include "bridge/web_view_page_scripts.h"
#include "src/desktop_services.h"

namespace {

using kelvora::base::json::Array;
using kelvora::base::json::Object;
using kelvora::base::json::Value;
namespace bridge = kelvora::bridge;

// The application's own services in their real order, so that the tests see the
// page scripts exactly as the shell injects them.
bridge::ServiceRegistry built_in_services(const std::string& os_name) {
  bridge::ServiceRegistry services;
  kelvora::shell::register_application_services(services, bridge::AppInfo{}, os_name);
  return services;
}

Value script_list(const std::vector<kelvora::platform::UserScript>& scripts) {
  Array out;
  for (const auto& script : scripts) {
    out.emplace_back(
        Object{{"source", script.source}, {"main_frame_only", script.main_frame_only}});
  }
  return out;
}

// Quotes, backslashes, a line separator and a closing script tag: everything a
// careless rendering would break on.
constexpr std::string_view kTrickyText = "it's \"quoted\" \\ back\\\\slash \u2028 </script> ";

Value scenario(const std::string& os_name, const bridge::WebViewScriptOptions& options,
               std::string_view invoke_key) {
  const bridge::WebViewPageScripts startup(invoke_key, os_name);
  return script_list(startup.for_web_view(options, built_in_services(os_name)));
}

// Keeps what a channel evaluates, in order.
class ScriptRecorder final : public bridge::WebViewDirectory {
 public:
  std::optional<bridge::WebViewRef> find(std::string_view /*label*/) const override {
    return std::nullopt;
  }
  std::vector<bridge::WebViewRef> list() const override { return {}; }
  std::string page_url(std::string_view /*label*/) const override { return {}; }
  void evaluate(std::string /*label*/, std::string script, bridge::EvaluationDone done) override {
    scripts.emplace_back(std::move(script));
    if (done) done({});
  }

  Array scripts;
};

// Channel 77 sends tricky JSON (with a "__proto__" member) and three bytes inline,
// then 1024 bytes and 8192 bytes of JSON through the cache (data ids 0 and 1), and ends.
Value channel_scripts() {
  ScriptRecorder recorder;
  auto hub = bridge::ChannelHub::create(recorder);
  {
    const bridge::Channel channel = hub->open(77, {"main", "main"});
    channel.send(
        Value(Object{{"__proto__", Value(Object{{"polluted", true}})}, {"text", kTrickyText}}));
    channel.send_bytes({0, 1, 255});
    channel.send_bytes(bridge::Bytes(1024, 7));
    channel.send_json_text("\"" + std::string(8190, 'j') + "\"");
  }
  hub->detach();
  return std::move(recorder.scripts);
}

}  // namespace

int main() {
  const std::string key = std::string("Kv") + std::string(kTrickyText);
  bridge::WebViewScriptOptions main_window;
  main_window.window_label = "main";
  main_window.web_view_label = "main";

  bridge::WebViewScriptOptions tricky;
  tricky.window_label = std::string("w") + std::string(kTrickyText);
  tricky.web_view_label = std::string("v") + std::string(kTrickyText);

  bridge::WebViewScriptOptions everything = main_window;
  everything.zoom_hotkeys = true;
  everything.freeze_prototype = true;
  everything.own_scripts = {
      {.source = "window.ownScriptRan = true;", .main_frame_only = false},
      {.source = "throw new Error('own script failed');", .main_frame_only = true}};

  Object mouse;
  const std::vector<std::pair<std::string, bridge::MouseButtonEvent>> mouse_events = {
      {"back_release",
       {.press = false,
        .button = 3,
        .x = 10.7,
        .y = 20.2,
        .buttons = 8,
        .click_count = 1,
        .control = true,
        .shift = true}},
      {"forward_release",
       {.press = false,
        .button = 4,
        .x = -5,
        .y = 3.9,
        .buttons = 0,
        .click_count = 2,
        .command = true,
        .option = true}},
      {"back_press", {.press = true, .button = 3, .x = 1, .y = 2, .buttons = 8, .click_count = 1}},
  };
  for (const auto& [name, event] : mouse_events) {
    mouse.push_back({name, bridge::mouse_button_script(event)});
  }

  Object drag;
  for (const char* os_name : {"linux", "macos", "windows"}) {
    drag.push_back({os_name, bridge::wrap_service_script(bridge::drag_page_script(os_name))});
  }

  // Two listeners of one event and a delivery to them (and to an id the page does not
  // have), with a payload that a literal in the script would change.
  const Value payload =
      kelvora::base::json::parse(
          R"({"__proto__":{"polluted":true},"list":[1,null,"\u2028"],"text":"Tiếng Việt"})")
          .value();
  Value tricky_payload = payload;
  tricky_payload.set("tricky", kTrickyText);
  const Value events(Object{
      {"listen", Array{bridge::listen_script("Đức", bridge::ListenerTarget::any(), 0, 4000000000U),
                       bridge::listen_script("Đức", bridge::ListenerTarget::web_view_window("main"),
                                             1, 4000000001U)}},
      {"deliver",
       bridge::delivery_script("Đức", kelvora::base::json::write(tricky_payload), {1, 9, 0})},
      {"payload", kelvora::base::json::write(tricky_payload)},
      // The answer to an emit that carries the emitter's own event, on the message
      // post; the page waits for it under 4000000002 (success) and 4000000003.
      {"deliverWithAnswer",
       bridge::fallback_answer_script(
           bridge::CommandResponse::delivery(
               R"({"event":"Đức","payload":)" + kelvora::base::json::write(tricky_payload) + "}",
               {1, 9, 0}),
           4000000002U, 4000000003U)},
  });

  const Value out(Object{
      {"invoke_key", key},
      {"tricky_text", kTrickyText},
      {"window_message", bridge::window_message_script()},
      {"linux", scenario("linux", main_window, key)},
      {"tricky_labels", scenario("linux", tricky, key)},
      {"macos_everything", scenario("macos", everything, key)},
      {"linux_everything", scenario("linux", everything, key)},
      {"drag", std::move(drag)},
      {"mouse", std::move(mouse)},
      {"events", events},
      {"channel", channel_scripts()},
      {"notification_script", bridge::wrap_service_script(bridge::notification_page_script())},
      {"audio_recorder", Object{{"linux", bridge::audio_recorder_script("linux")},
                                {"macos", bridge::audio_recorder_script("macos")}}},
  });
  const std::string text = kelvora::base::json::write(out);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}
