/*
 * Checks the scripts a web view is given before its page runs: their order, the frames they apply
 * to and the way run values are written into them. The list cases build a WebViewPageScripts from
 * a key and a platform name, pass for_web_view the options of one web view and a service registry,
 * and search the returned text. Scripts are picked out by list position: 0 to 3 belong to the
 * bridge and service scripts start at 4. The mouse button cases instead decode the JSON embedded
 * in a rendered script and compare its values.
 */
#include "bridge/web_view_page_scripts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "bridge/builtin_services.h"
#include "bridge/mouse_buttons.h"
#include "bridge/service_page_scripts.h"

namespace kelvora::bridge {
namespace {

// Searched for as plain text in whole scripts, so it has to stay a string that no script contains
// by chance.
constexpr std::string_view kKey = "0123456789abcdefghij";

// A std::nullopt entry registers a service without a page script; for_web_view has to pass over it
// without leaving an empty item in the list.
ServiceRegistry services_of(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& list) {
  ServiceRegistry registry;
  for (const auto& [name, script] : list) {
    registry.add(std::make_unique<ScriptOnlyService>(name, script));
  }
  return registry;
}

// Sets just the labels. The callers rely on zoom hotkeys and prototype freezing being off by
// default.
WebViewScriptOptions main_web_view() {
  WebViewScriptOptions options;
  options.window_label = "main";
  options.web_view_label = "main";
  return options;
}

// True when a template placeholder is still in the text, meaning a value was not filled in during
// rendering.
bool has_marker(const std::string& text) {
  return text.find("__TEMPLATE_") != std::string::npos || text.find("__RAW_") != std::string::npos;
}

TEST(WebViewPageScripts, ListOrderServiceWrappingOwnScriptsAndZoomLast) {
  const WebViewPageScripts startup(kKey, "linux");
  const ServiceRegistry services = services_of({
      {"notification", "notify();"},
      {"global-shortcut", std::nullopt},
      {"path", "path();"},
      {"app", std::nullopt},
      {"webview", "print(); // ends in a comment"},
  });
  WebViewScriptOptions options = main_web_view();
  options.own_scripts = {{.source = "own(1);", .main_frame_only = false},
                         {.source = "own(2);", .main_frame_only = true}};

  const auto plain = startup.for_web_view(options, services);
  // Four bridge scripts, three service scripts (two of the five services have none), the audio
  // recorder and two own scripts: 4 + 3 + 1 + 2 = 10.
  ASSERT_EQ(plain.size(), 10U);
  EXPECT_NE(plain[0].source.find("isBridge"), std::string::npos);
  EXPECT_EQ(plain[1].source, startup.transport_client());
  EXPECT_NE(plain[2].source.find("metadata"), std::string::npos);
  EXPECT_NE(plain[3].source.find("__BRIDGE_PATTERN__"), std::string::npos);
  EXPECT_EQ(plain[4].source, "(function () { notify();\n })();");
  EXPECT_EQ(plain[5].source, "(function () { path();\n })();");
  // The line break before the closing part matters here: on the same line, the trailing comment
  // would swallow ` })();` and leave the function unclosed.
  EXPECT_EQ(plain[6].source, "(function () { print(); // ends in a comment\n })();");
  EXPECT_EQ(plain[7].source, audio_recorder_script("linux"));
  EXPECT_EQ(plain[8].source, "own(1);");
  EXPECT_FALSE(plain[8].main_frame_only);
  EXPECT_EQ(plain[9].source, "own(2);");
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Index 8 is own(1), the one script registered for all frames; the rest stay in the main
    // frame.
    EXPECT_EQ(plain[i].main_frame_only, i != 8) << i;
    EXPECT_FALSE(has_marker(plain[i].source)) << i;
    EXPECT_EQ(plain[i].source.find("set_webview_zoom"), std::string::npos) << i;
  }

  // The same options with hotkeys on give one more script, placed after the web view's own.
  options.zoom_hotkeys = true;
  const auto zoomed = startup.for_web_view(options, services);
  ASSERT_EQ(zoomed.size(), 11U);
  EXPECT_NE(zoomed.back().source.find("set_webview_zoom"), std::string::npos);
  EXPECT_NE(zoomed.back().source.find(R"(JSON.parse('"linux"'))"), std::string::npos);
  EXPECT_TRUE(zoomed.back().main_frame_only);
}

TEST(WebViewPageScripts, FreezesThePrototypeOnlyWhenAsked) {
  const WebViewPageScripts startup(kKey, "linux");
  const ServiceRegistry none;
  WebViewScriptOptions options = main_web_view();
  constexpr std::string_view kFreeze = "Object.freeze(Object.prototype)";

  // Index 3 is the bridge bundle, which carries the freeze statement when the option is set.
  EXPECT_EQ(startup.for_web_view(options, none)[3].source.find(kFreeze), std::string::npos);
  options.freeze_prototype = true;
  const std::string bundle = startup.for_web_view(options, none)[3].source;
  const auto freeze = bundle.find(kFreeze);
  ASSERT_NE(freeze, std::string::npos);
  // Before anything of the bridge core runs.
  EXPECT_LT(freeze, bundle.find("__BRIDGE_PATTERN__"));
  EXPECT_FALSE(has_marker(bundle));
}

TEST(WebViewPageScripts, TransportClientCarriesTheRunValuesAsJsonParseExpressions) {
  // The key is escaped twice. As JSON, k'\"ey becomes "k'\\\"ey" with three backslashes; inside
  // the single-quoted script literal each backslash is doubled to make six, and the apostrophe
  // gains one of its own.
  const std::string client = render_transport_client("k'\\\"ey", "macos", kFetchChannelDataCommand);
  EXPECT_FALSE(has_marker(client));
  EXPECT_NE(client.find(R"(JSON.parse('"k\'\\\\\\"ey"'))"), std::string::npos) << client;
  EXPECT_NE(client.find(R"(JSON.parse('"macos"'))"), std::string::npos);
  EXPECT_NE(client.find(R"(JSON.parse('"plugin:__BRIDGE_CHANNEL__|fetch"'))"), std::string::npos);
  EXPECT_NE(client.find("function processIpcMessage("), std::string::npos);

  // The key of the run reaches the page in the transport client only.
  const WebViewPageScripts startup(kKey, "linux");
  const auto list = startup.for_web_view(main_web_view(), ServiceRegistry());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Comparing with i == 1 fails both when the client lacks the key and when another script
    // contains it.
    EXPECT_EQ(list[i].source.find(kKey) != std::string::npos, i == 1) << i;
  }
}

// Labels go straight into double-quoted literals, without JSON.parse, so the apostrophe stays bare
// while quotes and backslashes are escaped. The line break has to come out as the two characters
// \n, since a raw one would end the literal.
TEST(WebViewPageScripts, LabelsAreWrittenAsJsonStringLiterals) {
  const WebViewPageScripts startup(kKey, "linux");
  WebViewScriptOptions options;
  options.window_label = "a\"b\\c'd";
  options.web_view_label = "line\nbreak";
  const std::string metadata = startup.for_web_view(options, ServiceRegistry())[2].source;
  EXPECT_NE(metadata.find(R"(currentWindow: { label: "a\"b\\c'd" })"), std::string::npos)
      << metadata;
  EXPECT_NE(metadata.find(R"(currentWebview: { label: "line\nbreak" })"), std::string::npos);
}

TEST(PageScripts, RenderWithoutMarkersLeft) {
  for (const std::string& script :
       {path_page_script(), event_page_script(), drag_page_script("linux"), print_page_script(),
        window_message_script()}) {
    EXPECT_FALSE(has_marker(script)) << script;
  }
  // The expected separator and delimiter are the POSIX ones, and the function takes no platform
  // argument.
  EXPECT_NE(path_page_script().find(R"(sep: JSON.parse('"/"'), delimiter: JSON.parse('":"'))"),
            std::string::npos);
  EXPECT_NE(event_page_script().find(
                R"(window[JSON.parse('"__internal_unstable_listeners_object_id__"')])"),
            std::string::npos);
  EXPECT_NE(drag_page_script("macos").find(R"(JSON.parse('"macos"'))"), std::string::npos);
}

// The JSON value inside the script's `JSON.parse('...')`.
base::json::Value rendered_pointer(const std::string& script) {
  const auto begin = script.find("JSON.parse('");
  const auto end = script.find("')", begin);
  std::string text;
  const std::string_view escaped = std::string_view(script).substr(begin + 12, end - begin - 12);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\') ++i;
    text += escaped[i];
  }
  auto value = base::json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : base::json::Value();
}

// Fractions are cut off (10.9 gives 10), negatives become 0 and large values stop at 1000000000.
// NaN and both infinities give 0, so positive infinity does not end up at the upper limit.
TEST(MouseButtonScript, PositionsAreWholeNonNegativePoints) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    double y;
    std::string want;
  } cases[] = {
      {10.9, 0.2, R"("x":10,"y":0)"},
      {-3.5, 7.0, R"("x":0,"y":7)"},
      {std::nan(""), -kInf, R"("x":0,"y":0)"},
      {kInf, 1e12, R"("x":0,"y":1000000000)"},
  };
  for (const auto& c : cases) {
    MouseButtonEvent event;
    event.x = c.x;
    event.y = c.y;
    const std::string script = mouse_button_script(event);
    EXPECT_FALSE(has_marker(script));
    EXPECT_NE(base::json::write(rendered_pointer(script)).find(c.want), std::string::npos)
        << c.x << " " << c.y;
  }
}

// The whole object is compared as text, so key order counts too. The held-buttons mask has bit 4
// set for button 4, hence 16; click_count arrives as detail, command as metaKey and option as
// altKey.
TEST(MouseButtonScript, CarriesTheEventFields) {
  MouseButtonEvent event;
  event.press = false;
  event.button = 4;
  event.buttons = 1U << 4;
  event.click_count = 2;
  event.command = true;
  event.option = true;
  EXPECT_EQ(base::json::write(rendered_pointer(mouse_button_script(event))),
            R"({"press":false,"button":4,"buttons":16,"detail":2,"x":0,"y":0,)"
            R"("ctrlKey":false,"metaKey":true,"shiftKey":false,"altKey":true})");
  EXPECT_TRUE(is_history_button(3));
  EXPECT_TRUE(is_history_button(4));
  EXPECT_FALSE(is_history_button(2));
  EXPECT_FALSE(is_history_button(5));
}

}  // namespace
}  // namespace kelvora::bridge
