/*
 * Checks how a JSON window description becomes a WindowSpec, and the exact wording used when one
 * is refused. Descriptions mostly enter as text through parse_window_spec; values built in memory
 * go to decode_window_spec, whose errors carry no text position. Accepted input is compared field
 * by field or as a whole record, refused input by its error message, matched as a prefix, a
 * fragment or the full string. The tests share no state and can run in any order, but many depend
 * on message text, so rewording an error in the decoder breaks them.
 */
#include "platform/window_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvora::platform {
namespace {

// A refused text records a failure and yields a default WindowSpec, so the calling test carries on
// without reading an empty result. The streamed error() is evaluated only when the expectation
// fails, which is the only time an error exists.
WindowSpec parse_ok(std::string_view text) {
  auto spec = parse_window_spec(text);
  EXPECT_TRUE(spec.has_value()) << text << ": " << spec.error().message;
  return spec.value_or(WindowSpec{});
}

TEST(WindowSpec, EmptyDescriptionTakesEveryDefault) {
  const WindowSpec spec = parse_ok("{}");
  EXPECT_EQ(spec.label, "main");
  EXPECT_TRUE(spec.create);
  EXPECT_EQ(spec.url, "index.html");
  EXPECT_EQ(spec.width, 800);
  EXPECT_EQ(spec.height, 600);
  EXPECT_EQ(spec.title, "Bridge App");
  EXPECT_TRUE(spec.resizable && spec.maximizable && spec.minimizable && spec.closable);
  EXPECT_TRUE(spec.decorations && spec.visible && spec.focus && spec.focusable);
  EXPECT_TRUE(spec.drag_drop_enabled && spec.shadow && spec.allow_link_preview);
  EXPECT_FALSE(spec.center || spec.fullscreen || spec.maximized || spec.transparent);
  EXPECT_FALSE(spec.always_on_top || spec.always_on_bottom || spec.skip_taskbar);
  EXPECT_FALSE(spec.incognito || spec.zoom_hotkeys_enabled || spec.javascript_disabled);
  // min_width is an optional, so here it converts to whether a value is present; even a stored 0
  // would fail the check.
  EXPECT_FALSE(spec.min_width || spec.min_height || spec.max_width || spec.max_height);
  EXPECT_FALSE(spec.x || spec.y || spec.theme || spec.devtools || spec.prevent_overflow);
  EXPECT_EQ(spec.title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(spec.scroll_bar_style, ScrollBarStyle::Default);
  // Comparing the whole record also covers fields not named above, and ties the decoder's defaults
  // to those of a default-constructed WindowSpec.
  EXPECT_EQ(spec, WindowSpec{});
}

TEST(WindowSpec, EveryAliasSetsTheSameFieldAsItsName) {
  // Each alias, given alone, must give the record its camelCase name gives.
  const auto& keys = window_spec_keys();
  // The value is raw JSON text pasted after the key, so string values carry their own quotes.
  struct Case {
    const char* name;
    const char* alias;
    const char* value;
  };
  // Each value has to differ from the field's default, or the comparison with WindowSpec{} below
  // fails; that is why dragDropEnabled is given false, its default being true. A key with two
  // aliases takes two rows, as disableInputAccessoryView does for its hyphen and underscore
  // spellings.
  const Case cases[] = {
      {"userAgent", "user-agent", "\"UA\""},
      {"dragDropEnabled", "drag-drop-enabled", "false"},
      {"minWidth", "min-width", "900"},
      {"minHeight", "min-height", "600"},
      {"maxWidth", "max-width", "1900.5"},
      {"maxHeight", "max-height", "1000"},
      {"preventOverflow", "prevent-overflow", "{\"width\": 10, \"height\": 20}"},
      {"alwaysOnBottom", "always-on-bottom", "true"},
      {"alwaysOnTop", "always-on-top", "true"},
      {"visibleOnAllWorkspaces", "visible-on-all-workspaces", "true"},
      {"contentProtected", "content-protected", "true"},
      {"skipTaskbar", "skip-taskbar", "true"},
      {"titleBarStyle", "title-bar-style", "\"overlay\""},
      {"trafficLightPosition", "traffic-light-position", "{\"x\": 12, \"y\": 18}"},
      {"hiddenTitle", "hidden-title", "true"},
      {"acceptFirstMouse", "accept-first-mouse", "true"},
      {"tabbingIdentifier", "tabbing-identifier", "\"tabs\""},
      {"additionalBrowserArgs", "additional-browser-args", "\"--x\""},
      {"windowEffects", "window-effects", "{\"effects\": [\"blur\"], \"radius\": 4}"},
      {"proxyUrl", "proxy-url", "\"http://127.0.0.1:8080\""},
      {"zoomHotkeysEnabled", "zoom-hotkeys-enabled", "true"},
      {"browserExtensionsEnabled", "browser-extensions-enabled", "true"},
      {"useHttpsScheme", "use-https-scheme", "true"},
      {"backgroundColor", "background-color", "\"#ff000080\""},
      {"backgroundThrottling", "background-throttling", "\"suspend\""},
      {"javascriptDisabled", "javascript-disabled", "true"},
      {"allowLinkPreview", "allow-link-preview", "false"},
      {"disableInputAccessoryView", "disable-input-accessory-view", "true"},
      {"disableInputAccessoryView", "disable_input_accessory_view", "true"},
      {"dataDirectory", "data-directory", "\"/tmp/d\""},
      {"dataStoreIdentifier", "data-store-identifier", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]"},
      {"scrollBarStyle", "scroll-bar-style", "\"fluentOverlay\""},
  };
  for (const auto& c : cases) {
    // For the minWidth row this builds {"minWidth": 900} and, for the alias, {"min-width": 900}.
    const std::string by_name = std::string("{\"") + c.name + "\": " + c.value + "}";
    const std::string by_alias = std::string("{\"") + c.alias + "\": " + c.value + "}";
    const WindowSpec a = parse_ok(by_name);
    // Without this check, a decoder that ignored both spellings would give two equal default
    // records and pass the comparison that follows.
    EXPECT_NE(a, WindowSpec{}) << by_name;
    EXPECT_EQ(a, parse_ok(by_alias)) << by_alias;
    EXPECT_NE(std::find(keys.begin(), keys.end(), c.alias), keys.end()) << c.alias;
    // Name and alias together are one key given twice.
    auto both = parse_window_spec(std::string("{\"") + c.name + "\": " + c.value + ", \"" +
                                  c.alias + "\": " + c.value + "}");
    // Both spellings carry the same value here, so the refusal rests on the repeated key and not
    // on conflicting values. The message gives the camelCase name even though the alias is the
    // second one read.
    ASSERT_FALSE(both.has_value()) << c.alias;
    EXPECT_NE(both.error().message.find(std::string("duplicate field `") + c.name + "`"),
              std::string::npos)
        << both.error().message;
  }
}

TEST(WindowSpec, DecodesTheMainWindowAndValueForms) {
  // The raw string passes backslashes through untouched, so the JSON parser is what decodes the
  // label's escapes. The result is the five characters a, quote, b, backslash, c.
  const WindowSpec spec = parse_ok(R"({"title": "Kelvora - Học tiếng Đức", "width": 1280,
      "height": 860, "minWidth": 900, "minHeight": 600, "center": true, "x": -20.5,
      "theme": "dark", "devtools": false, "preventOverflow": true, "label": "a\"b\\c",
      "windowEffects": {"effects": [], "state": "active", "color": [1, 2, 3]},
      "backgroundColor": {"red": 1, "green": 2, "blue": 3}})");
  EXPECT_EQ(spec.title, "Kelvora - Học tiếng Đức");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 860);
  EXPECT_EQ(spec.min_width, 900);
  EXPECT_EQ(spec.min_height, 600);
  EXPECT_TRUE(spec.center);
  EXPECT_EQ(spec.x, -20.5);
  EXPECT_EQ(spec.theme, Theme::Dark);
  EXPECT_EQ(spec.devtools, false);
  // preventOverflow takes either a boolean, as here, or an object with width and height, as in the
  // alias table.
  EXPECT_EQ(spec.prevent_overflow, PreventOverflow(true));
  EXPECT_EQ(spec.label, "a\"b\\c");
  ASSERT_TRUE(spec.window_effects.has_value());
  EXPECT_EQ(spec.window_effects->state, EffectState::Active);
  // Three channels leave alpha at 255. The extra parentheses keep the commas inside the braces
  // from splitting the macro's arguments.
  EXPECT_EQ(spec.window_effects->color, (Color{1, 2, 3, 255}));
  EXPECT_EQ(spec.background_color, (Color{1, 2, 3, 255}));

  // Each digit of the short form is doubled, so a becomes 0xaa, and alpha is again 255.
  EXPECT_EQ(parse_ok(R"({"backgroundColor": "#abc"})").background_color,
            (Color{0xaa, 0xbb, 0xcc, 255}));
  // Eight digits are read as four pairs with alpha last, in either letter case: 0A, 0b, 0C, 0d
  // give 10, 11, 12, 13.
  EXPECT_EQ(parse_ok(R"({"backgroundColor": "#0A0b0C0d"})").background_color,
            (Color{10, 11, 12, 13}));
  EXPECT_EQ(parse_ok(R"({"backgroundColor": [9, 8, 7, 6]})").background_color, (Color{9, 8, 7, 6}));
  // null is "none" for the optional fields.
  EXPECT_FALSE(parse_ok(R"({"minWidth": null, "theme": null})").min_width.has_value());
}

TEST(WindowSpec, UnknownKeyIsNamedWithEveryAcceptedKey) {
  auto spec = parse_window_spec(R"({"title": "x", "colour": "red"})");
  ASSERT_FALSE(spec.has_value());
  const std::string& message = spec.error().message;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(message.rfind("unknown field `colour`, expected one of ", 0), 0u) << message;
  for (auto key : window_spec_keys()) {
    // The backticks make the match exact; without them, width would be found inside min-width.
    EXPECT_NE(message.find("`" + std::string(key) + "`"), std::string::npos) << key;
  }
  // 57 names plus 32 aliases make 89 keys. Adding a key or an alias means changing this sum, and a
  // new alias also needs a row in the alias table above, or nothing checks that it sets the right
  // field.
  EXPECT_EQ(window_spec_keys().size(), 57u + 32u);
}

TEST(WindowSpec, RefusesValuesOfTheWrongKind) {
  // Each pair is a description and a fragment its error must contain. The list ending in 256 has
  // the full 16 entries, so it passes the length check and fails on the byte range instead. A null
  // label is refused, whereas null for minWidth is accepted as unset.
  const char* cases[][2] = {
      {R"({"center": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"width": "800"})", "invalid type: string \"800\", expected f64"},
      {R"({"title": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"label": null})", "invalid type: null, expected a string"},
      {R"({"theme": "blue"})", "unknown variant `blue`, expected one of `light`, `dark`"},
      {R"({"dataStoreIdentifier": [1, 2]})", "invalid length 2, expected 16 bytes"},
      {R"({"dataStoreIdentifier": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"backgroundColor": "#12"})", "invalid value: string \"#12\""},
      {R"({"backgroundColor": [1, 2]})", "invalid length 2"},
      {R"({"backgroundColor": [1, 2, 3, 4, 5]})",
       "invalid length 5, expected a colour of 3 or 4 bytes"},
      {R"({"preventOverflow": {"width": -1, "height": 2}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"preventOverflow": {"width": 1}})", "missing field `height`"},
      {R"({"trafficLightPosition": {"x": 1, "y": 2, "z": 3}})", "unknown field `z`"},
      {R"({"windowEffects": {"radius": 2}})", "missing field `effects`"},
      {"\"main\"", "invalid type: string \"main\""},
  };
  for (const auto& [text, expected] : cases) {
    auto spec = parse_window_spec(text);
    // ASSERT leaves the test at the first text that is wrongly accepted, because there would be no
    // error to read; a wrong message only records a failure and the loop goes on.
    ASSERT_FALSE(spec.has_value()) << text;
    EXPECT_NE(spec.error().message.find(expected), std::string::npos)
        << text << " gave: " << spec.error().message;
  }
}

TEST(WindowSpec, RefusesSizesAndPositionsOutOfRange) {
  // Window sizes run from 1 to 32767, positions from -32768 to 32767, and the effect radius and
  // overflow margins from 0 to 32767. Messages repeat the key as it was spelled, alias included.
  // 4000000000 fits in a u32, so it gets past the type check that stops -1 and is refused by the
  // range. A minimum above its maximum is reported against the minimum, even when the maximum
  // comes first in the text.
  const char* cases[][2] = {
      {R"({"width": 1e300})",
       "invalid value: floating point `1e+300` for `width`, expected a number from 1 to 32767"},
      {R"({"height": -5})", "invalid value: integer `-5` for `height`, expected a number from 1"},
      {R"({"width": 0})", "invalid value: integer `0` for `width`"},
      {R"({"height": 0.5})", "invalid value: floating point `0.5` for `height`"},
      {R"({"width": 32767.5})", "for `width`, expected a number from 1 to 32767"},
      {R"({"min-width": 0})", "invalid value: integer `0` for `min-width`"},
      {R"({"minHeight": -1.5})", "for `minHeight`"},
      {R"({"maxWidth": 40000})", "invalid value: integer `40000` for `maxWidth`"},
      {R"({"max-height": 1e10})", "for `max-height`"},
      {R"({"x": -1e9})",
       "invalid value: floating point `-1e+09` for `x`, expected a number from -32768 to 32767"},
      {R"({"y": 32768})", "invalid value: integer `32768` for `y`"},
      {R"({"trafficLightPosition": {"x": 1e20, "y": 0}})",
       "for `x`, expected a number from -32768"},
      {R"({"windowEffects": {"effects": [], "radius": -1}})",
       "invalid value: integer `-1` for `radius`, expected a number from 0 to 32767"},
      {R"({"preventOverflow": {"width": 4000000000, "height": 0}})",
       "invalid value: integer `4000000000` for `width`, expected a number from 0 to 32767"},
      {R"({"minWidth": 900, "maxWidth": 800})",
       "invalid value: integer `900` for `minWidth`, expected a number no larger than `maxWidth`"},
      {R"({"max-height": 600.5, "min-height": 700})",
       "invalid value: integer `700` for `min-height`, expected a number no larger than "
       "`max-height`"},
  };
  for (const auto& [text, expected] : cases) {
    auto spec = parse_window_spec(text);
    ASSERT_FALSE(spec.has_value()) << text;
    EXPECT_NE(spec.error().message.find(expected), std::string::npos)
        << text << " gave: " << spec.error().message;
  }
  // The edges themselves are accepted.
  const WindowSpec edges = parse_ok(R"({"width": 1, "height": 32767, "x": -32768, "y": 32767,
      "minWidth": 1, "maxWidth": 1, "minHeight": 32767, "maxHeight": 32767,
      "trafficLightPosition": {"x": -32768, "y": 32767},
      "windowEffects": {"effects": [], "radius": 0},
      "preventOverflow": {"width": 32767, "height": 0}})");
  // minWidth and maxWidth are both 1 in this description, so a minimum equal to its maximum is
  // allowed.
  EXPECT_EQ(edges.height, 32767);
  EXPECT_EQ(edges.x, -32768);
  // Limits are compared only within one axis: a minimum width of 5 does not clash with a maximum
  // height of 4.
  EXPECT_EQ(parse_ok(R"({"minWidth": 5, "maxHeight": 4})").max_height, 4);

  // A description built in memory can hold numbers JSON text cannot.
  for (const double d : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    base::json::Value description = base::json::Value::object();
    description.set("height", d);
    // Every ordered comparison with NaN is false, so a range check that only asks whether the
    // number is too small or too large would let it through. The expected prefix stops before the
    // number, leaving the printed form of infinity and NaN open.
    auto spec = decode_window_spec(description);
    ASSERT_FALSE(spec.has_value()) << d;
    EXPECT_EQ(spec.error().message.rfind("invalid value: floating point `", 0), 0u)
        << spec.error().message;
  }
}

TEST(WindowSpec, ProxyMustBeAnAbsoluteAddressWebKitAccepts) {
  for (const char* proxy :
       {"http://127.0.0.1:8080", "https://proxy.example:3128/", "socks://h:1080", "socks4://h",
        "socks4a://h:1", "socks5://[::1]:1080", "HTTP://Proxy.Example"}) {
    const std::string text = std::string(R"({"proxyUrl": ")") + proxy + "\"}";
    EXPECT_EQ(parse_ok(text).proxy_url, proxy);
  }
  for (const char* proxy : {"", "proxy", "127.0.0.1:8080", "//h:80", "ftp://h", "file:///tmp/p",
                            "socks5://", "socks6://h", "http://", "javascript:alert(1)"}) {
    const std::string text = std::string(R"({"proxy-url": ")") + proxy + "\"}";
    auto spec = parse_window_spec(text);
    ASSERT_FALSE(spec.has_value()) << text;
    EXPECT_EQ(spec.error().message.rfind(std::string("invalid value: string \"") + proxy +
                                             "\" for `proxy-url`, expected an absolute http, "
                                             "https, socks, socks4, socks4a or socks5 address",
                                         0),
              0u)
        << spec.error().message;
  }
}

TEST(WindowSpec, DescriptionMustBeAnObject) {
  // Records must be given as objects, at the top level and nested alike; a list of the fields in
  // order is refused, although colours do accept lists.
  const char* cases[][2] = {
      {"\"main\"", "invalid type: string \"main\", expected a window description object"},
      {"[]", "invalid type: sequence, expected a window description object"},
      {R"(["main", true])", "invalid type: sequence, expected a window description object"},
      {"null", "invalid type: null, expected a window description object"},
      {"5", "invalid type: integer `5`, expected a window description object"},
      {R"({"trafficLightPosition": [1, 2]})", "invalid type: sequence, expected a position {x, y}"},
      {R"({"windowEffects": [["blur"]]})",
       "invalid type: sequence, expected window effects {effects, state, radius, color}"},
  };
  for (const auto& [text, expected] : cases) {
    auto spec = parse_window_spec(text);
    ASSERT_FALSE(spec.has_value()) << text;
    // Only the start is compared, since errors from text end with a line and column.
    EXPECT_EQ(spec.error().message.rfind(expected, 0), 0u)
        << text << " gave: " << spec.error().message;
  }
  // The same from a value in memory, without a position.
  auto spec = decode_window_spec(base::json::Value::array({"main"}));
  ASSERT_FALSE(spec.has_value());
  // With no position appended, the whole message can be compared.
  EXPECT_EQ(spec.error().message, "invalid type: sequence, expected a window description object");
}

TEST(WindowSpec, ErrorsFromTextCarryThePosition) {
  auto spec = parse_window_spec("{\n  \"center\": 1\n}");
  ASSERT_FALSE(spec.has_value());
  // Columns count from 1. On the second line, two spaces, the quoted key, the colon and a space
  // fill columns 1 to 12, which puts the digit at 13.
  EXPECT_EQ(spec.error().message,
            "invalid type: integer `1`, expected a boolean at line 2 column 13");
  auto wide = parse_window_spec(R"({"width": 1e300})");
  ASSERT_FALSE(wide.has_value());
  // The number 1e300 occupies columns 11 to 15, so the reported column is that of the value's last
  // character, not its first.
  EXPECT_EQ(wide.error().message,
            "invalid value: floating point `1e+300` for `width`, expected a number from 1 to "
            "32767 at line 1 column 15");
}

}  // namespace
}  // namespace kelvora::platform
