/*
 * Turns a JSON description of a window into a WindowSpec and refuses values that break its rules.
 * The work is mostly tables: enum names, and records that tie each key to a struct member with its
 * range and other spellings. Colours, overflow margins and 16-byte arrays accept shapes a table
 * cannot express, so they have decoders of their own. Rules that compare two fields or look inside
 * a text sit in the window record's check. The public functions at the end are thin entries into
 * these templates, and the theme table also serves to turn a theme back into its name.
 */
#include "platform/window_spec.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json_decode.h"
#include "base/url.h"

namespace kelvora::base::json {

using platform::BackgroundThrottling;
using platform::Color;
using platform::EffectState;
using platform::LogicalPosition;
using platform::OverflowMargin;
using platform::PreventOverflow;
using platform::ScrollBarStyle;
using platform::Theme;
using platform::TitleBarStyle;
using platform::WindowEffects;
using platform::WindowSpec;

namespace {

// The ranges in the tables below are built from these four limits and 0, so changing a platform
// limit moves all the fields that share it.
constexpr double kSizeLow = platform::kMinWindowSize;
constexpr double kSizeHigh = platform::kMaxWindowSize;
constexpr double kPositionLow = platform::kMinWindowPosition;
constexpr double kPositionHigh = platform::kMaxWindowPosition;

}  // namespace

// C++ requires an explicit specialization to be declared before the first use that would
// instantiate it, so these name tables stay above the window record and the functions that read
// them.
template <>
struct EnumNames<Theme> {
  // Read in both directions: decoding goes from text to value, and theme_name goes from value to
  // text. A new theme needs its entry here, or theme_name returns an empty view for it.
  static constexpr std::array<std::pair<std::string_view, Theme>, 2> kNames = {
      {{"light", Theme::Light}, {"dark", Theme::Dark}}};
};
template <>
struct EnumNames<TitleBarStyle> {
  static constexpr std::array<std::pair<std::string_view, TitleBarStyle>, 3> kNames = {
      {{"visible", TitleBarStyle::Visible},
       {"transparent", TitleBarStyle::Transparent},
       {"overlay", TitleBarStyle::Overlay}}};
};
template <>
struct EnumNames<BackgroundThrottling> {
  static constexpr std::array<std::pair<std::string_view, BackgroundThrottling>, 3> kNames = {
      {{"disabled", BackgroundThrottling::Disabled},
       {"suspend", BackgroundThrottling::Suspend},
       {"throttle", BackgroundThrottling::Throttle}}};
};
template <>
struct EnumNames<ScrollBarStyle> {
  static constexpr std::array<std::pair<std::string_view, ScrollBarStyle>, 2> kNames = {
      {{"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}}};
};
template <>
struct EnumNames<EffectState> {
  static constexpr std::array<std::pair<std::string_view, EffectState>, 3> kNames = {
      {{"followsWindowActiveState", EffectState::FollowsWindowActiveState},
       {"active", EffectState::Active},
       {"inactive", EffectState::Inactive}}};
};

template <>
struct Record<LogicalPosition> {
  static constexpr std::string_view kName = "LogicalPosition";
  static constexpr std::string_view kExpecting = "a position {x, y}";
  static constexpr bool kDenyUnknown = true;
  // Both coordinates are required, so {"x": 10} alone is not a position. The window's own x and y
  // are separate fields with the same range and may be given singly.
  static constexpr auto kFields = std::make_tuple(
      field("x", &LogicalPosition::x).required().within(kPositionLow, kPositionHigh),
      field("y", &LogicalPosition::y).required().within(kPositionLow, kPositionHigh));
};

template <>
struct Record<OverflowMargin> {
  static constexpr std::string_view kName = "PreventOverflowMargin";
  static constexpr std::string_view kExpecting = "a margin {width, height}";
  static constexpr bool kDenyUnknown = true;
  // A margin's lower limit is 0 rather than the smallest window size, since a margin of nothing is
  // meaningful while a window of no size is not.
  static constexpr auto kFields =
      std::make_tuple(field("width", &OverflowMargin::width).required().within(0, kSizeHigh),
                      field("height", &OverflowMargin::height).required().within(0, kSizeHigh));
};

// A colour is "#rgb", "#rrggbb", "#rrggbbaa", [r, g, b], [r, g, b, a] or
// {"red", "green", "blue", "alpha"} (alpha 255 when not given).
template <>
struct Record<Color> {
  static constexpr std::string_view kName = "Color";
  static constexpr bool kDenyUnknown = true;
  // Describes just the object form; the string and array forms are handled by the Color decoder
  // below. Alpha alone is not required.
  static constexpr auto kFields = std::make_tuple(
      field("red", &Color::red).required(), field("green", &Color::green).required(),
      field("blue", &Color::blue).required(), field("alpha", &Color::alpha));
};

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for other characters. The caller must test
// for -1 before using the result in arithmetic.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a value already known to be a string; the Color decoder checks that before calling.
Decoded<Color> decode_hex_color(const Value& value) {
  const std::string& s = value.as_string();
  constexpr std::string_view kWhat = "a colour written #rgb, #rrggbb or #rrggbbaa";
  // The allowed lengths count the "#": 4, 7 or 9 characters. This test must precede the loop,
  // because it keeps the last index written to `digits` at 7, the end of the array.
  if (s.size() < 2 || s[0] != '#' || (s.size() != 4 && s.size() != 7 && s.size() != 9)) {
    return invalid_value(value, kWhat);
  }
  std::array<int, 8> digits{};
  for (std::size_t i = 1; i < s.size(); ++i) {
    digits[i - 1] = hex_digit(s[i]);
    if (digits[i - 1] < 0) return invalid_value(value, kWhat);
  }
  const bool short_form = s.size() == 4;
  // Reads colour channel `i` from the digits. The short form repeats its digit, which equals
  // multiplying by 17: in "#f80" the 8 becomes 0x88, or 8 * 17 = 136. The long forms take two
  // digits: in "#1a2b3c" channel 1 uses 2 and b, giving 2 * 16 + 11 = 43.
  auto channel = [&](std::size_t i) {
    return static_cast<std::uint8_t>(short_form ? digits[i] * 17
                                                : digits[2 * i] * 16 + digits[2 * i + 1]);
  };
  Color c{channel(0), channel(1), channel(2), 255};
  // Digits 6 and 7 exist only in the nine-character form; for the shorter ones they are still the
  // zeros of the initializer, and reading them would make the colour fully transparent.
  if (s.size() == 9) c.alpha = channel(3);
  return c;
}

Decoded<Color> decode_color_bytes(const Value& value) {
  const Array& items = value.as_array();
  // Checked before the loop so that `bytes`, which has four places, is never written past its end.
  if (items.size() != 3 && items.size() != 4) {
    return invalid_length(items.size(), "a colour of 3 or 4 bytes", value.end());
  }
  // The last place starts at 255, so [255, 136, 0] comes out opaque, while [255, 136, 0, 128]
  // overwrites it with 128.
  std::array<std::uint8_t, 4> bytes{0, 0, 0, 255};
  for (std::size_t i = 0; i < items.size(); ++i) {
    // One element that does not decode as a byte ends the whole decode with that element's error,
    // so no partly filled colour is returned.
    auto b = KELVORA_TRY(Decoder<std::uint8_t>::decode(items[i]));
    bytes[i] = b;
  }
  return Color{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// The refusal text in the window record's check lists these same schemes in words, so the two have
// to change together.
constexpr std::array<std::string_view, 6> kProxySchemes = {"http",   "https",   "socks",
                                                           "socks4", "socks4a", "socks5"};

bool is_proxy_address(const std::string& text) {
  // A text that does not parse stops the condition before the URL is read. The host must be
  // present too: a known scheme with nothing after it is not a usable proxy.
  auto url = base::Url::parse(text);
  return url && std::ranges::find(kProxySchemes, url->scheme()) != kProxySchemes.end() &&
         !url->hostname().empty();
}

}  // namespace

template <>
struct Decoder<Color> {
  // Chooses the form by JSON type. Null, numbers and booleans fit none of the three, and are
  // refused with a message that names them all.
  static Decoded<Color> decode(const Value& value) {
    if (value.is_string()) return decode_hex_color(value);
    if (value.is_array()) return decode_color_bytes(value);
    if (!value.is_object()) {
      return invalid_type(value, "a colour (#rrggbb, [r, g, b, a] or {red, green, blue, alpha})");
    }
    // Absent alpha keeps the record's default, 255.
    return detail::decode_record_object<Color>(value);
  }
};

// A boolean, or a margin given as width and height.
template <>
struct Decoder<PreventOverflow> {
  static Decoded<PreventOverflow> decode(const Value& value) {
    // The boolean is stored as given, so an explicit false remains a value and is not treated as a
    // wrong type.
    if (value.is_bool()) return PreventOverflow(value.as_bool());
    if (value.is_object()) {
      // The margin goes through its own record first, so a missing or out-of-range side is
      // reported by that record's rules.
      auto margin = KELVORA_TRY(Decoder<OverflowMargin>::decode(value));
      return PreventOverflow(margin);
    }
    return invalid_type(value, "a boolean or a margin {width, height}");
  }
};

template <>
struct Decoder<std::array<std::uint8_t, 16>> {
  static Decoded<std::array<std::uint8_t, 16>> decode(const Value& value) {
    if (!value.is_array()) return invalid_type(value, "an array of 16 bytes");
    const Array& items = value.as_array();
    // Exactly 16 elements are needed: a shorter array would be read past its end by the loop
    // below, and a longer one would lose its tail unnoticed.
    if (items.size() != 16) return invalid_length(items.size(), "16 bytes", value.end());
    std::array<std::uint8_t, 16> out{};
    for (std::size_t i = 0; i < 16; ++i) {
      auto b = KELVORA_TRY(Decoder<std::uint8_t>::decode(items[i]));
      out[i] = b;
    }
    return out;
  }
};

template <>
struct Record<WindowEffects> {
  static constexpr std::string_view kName = "WindowEffectsConfig";
  static constexpr std::string_view kExpecting = "window effects {effects, state, radius, color}";
  static constexpr bool kDenyUnknown = true;
  // An effects object must list its effects; state, radius and color may be left out.
  static constexpr auto kFields = std::make_tuple(
      field("effects", &WindowEffects::effects).required(), field("state", &WindowEffects::state),
      field("radius", &WindowEffects::radius).within(0, kSizeHigh),
      field("color", &WindowEffects::color));
};

// One field per line, in the order of the key table.
// clang-format off
template <>
struct Record<WindowSpec> {
  static constexpr std::string_view kName = "WindowConfig";
  static constexpr std::string_view kExpecting = "a window description object";
  static constexpr bool kDenyUnknown = true;
  // No field is marked required, so an empty object lacks nothing. The first name is the main
  // spelling and an alias is another accepted one, as with "minWidth" and "min-width". Ranges here
  // judge one number at a time; comparisons between fields belong in check.
  static constexpr auto kFields = std::make_tuple(
      field("label", &WindowSpec::label),
      field("create", &WindowSpec::create),
      field("url", &WindowSpec::url),
      field("userAgent", &WindowSpec::user_agent).alias("user-agent"),
      field("dragDropEnabled", &WindowSpec::drag_drop_enabled).alias("drag-drop-enabled"),
      field("center", &WindowSpec::center),
      field("x", &WindowSpec::x).within(kPositionLow, kPositionHigh),
      field("y", &WindowSpec::y).within(kPositionLow, kPositionHigh),
      field("width", &WindowSpec::width).within(kSizeLow, kSizeHigh),
      field("height", &WindowSpec::height).within(kSizeLow, kSizeHigh),
      field("minWidth", &WindowSpec::min_width).alias("min-width").within(kSizeLow, kSizeHigh),
      field("minHeight", &WindowSpec::min_height).alias("min-height").within(kSizeLow, kSizeHigh),
      field("maxWidth", &WindowSpec::max_width).alias("max-width").within(kSizeLow, kSizeHigh),
      field("maxHeight", &WindowSpec::max_height).alias("max-height").within(kSizeLow, kSizeHigh),
      field("preventOverflow", &WindowSpec::prevent_overflow).alias("prevent-overflow"),
      field("resizable", &WindowSpec::resizable),
      field("maximizable", &WindowSpec::maximizable),
      field("minimizable", &WindowSpec::minimizable),
      field("closable", &WindowSpec::closable),
      field("title", &WindowSpec::title),
      field("fullscreen", &WindowSpec::fullscreen),
      field("focus", &WindowSpec::focus),
      field("focusable", &WindowSpec::focusable),
      field("transparent", &WindowSpec::transparent),
      field("maximized", &WindowSpec::maximized),
      field("visible", &WindowSpec::visible),
      field("decorations", &WindowSpec::decorations),
      field("alwaysOnBottom", &WindowSpec::always_on_bottom).alias("always-on-bottom"),
      field("alwaysOnTop", &WindowSpec::always_on_top).alias("always-on-top"),
      field("visibleOnAllWorkspaces", &WindowSpec::visible_on_all_workspaces)
          .alias("visible-on-all-workspaces"),
      field("contentProtected", &WindowSpec::content_protected).alias("content-protected"),
      field("skipTaskbar", &WindowSpec::skip_taskbar).alias("skip-taskbar"),
      field("windowClassname", &WindowSpec::window_classname),
      field("theme", &WindowSpec::theme),
      field("titleBarStyle", &WindowSpec::title_bar_style).alias("title-bar-style"),
      field("trafficLightPosition", &WindowSpec::traffic_light_position)
          .alias("traffic-light-position"),
      field("hiddenTitle", &WindowSpec::hidden_title).alias("hidden-title"),
      field("acceptFirstMouse", &WindowSpec::accept_first_mouse).alias("accept-first-mouse"),
      field("tabbingIdentifier", &WindowSpec::tabbing_identifier).alias("tabbing-identifier"),
      field("additionalBrowserArgs", &WindowSpec::additional_browser_args)
          .alias("additional-browser-args"),
      field("shadow", &WindowSpec::shadow),
      field("windowEffects", &WindowSpec::window_effects).alias("window-effects"),
      field("incognito", &WindowSpec::incognito),
      field("parent", &WindowSpec::parent),
      field("proxyUrl", &WindowSpec::proxy_url).alias("proxy-url"),
      field("zoomHotkeysEnabled", &WindowSpec::zoom_hotkeys_enabled).alias("zoom-hotkeys-enabled"),
      field("browserExtensionsEnabled", &WindowSpec::browser_extensions_enabled)
          .alias("browser-extensions-enabled"),
      field("useHttpsScheme", &WindowSpec::use_https_scheme).alias("use-https-scheme"),
      field("devtools", &WindowSpec::devtools),
      field("backgroundColor", &WindowSpec::background_color).alias("background-color"),
      field("backgroundThrottling", &WindowSpec::background_throttling)
          .alias("background-throttling"),
      field("javascriptDisabled", &WindowSpec::javascript_disabled).alias("javascript-disabled"),
      field("allowLinkPreview", &WindowSpec::allow_link_preview).alias("allow-link-preview"),
      field("disableInputAccessoryView", &WindowSpec::disable_input_accessory_view)
          .alias("disable-input-accessory-view")
          .alias("disable_input_accessory_view"),
      field("dataDirectory", &WindowSpec::data_directory).alias("data-directory"),
      field("dataStoreIdentifier", &WindowSpec::data_store_identifier)
          .alias("data-store-identifier"),
      field("scrollBarStyle", &WindowSpec::scroll_bar_style).alias("scroll-bar-style"));


  // Takes the original object beside the decoded spec because the spec no longer tells which
  // spelling of a key was sent, and the error messages quote it. The definition follows
  // check_min_max, which it uses.
  static Decoded<void> check(const WindowSpec& spec, const Value& object);
};
// clang-format on

namespace {

// Refuses a minimum larger than its maximum, naming the minimum as it was sent.
Decoded<void> check_min_max(const std::optional<double>& min, const std::optional<double>& max,
                            const Value& object, std::string_view min_name,
                            std::string_view max_name) {
  // A limit that is absent restricts nothing, and equal limits pass, which fixes the size. A
  // minimum of 800 with a maximum of 600 goes on to the error.
  if (!min || !max || *min <= *max) return {};
  // The lookup uses the main name, but the message takes the key from the member found. Both
  // pointers are tested before they are read.
  const Member* min_member = field_member<WindowSpec>(object, min_name);
  const Member* max_member = field_member<WindowSpec>(object, max_name);
  if (min_member == nullptr || max_member == nullptr) return {};
  return invalid_value_for(min_member->value, min_member->key,
                           "a number no larger than `" + max_member->key + "`");
}

}  // namespace

Decoded<void> Record<WindowSpec>::check(const WindowSpec& spec, const Value& object) {
  // Width is compared before height and the proxy comes last; the first failure is returned, so an
  // object with several mistakes reports one of them.
  KELVORA_TRY(check_min_max(spec.min_width, spec.max_width, object, "minWidth", "maxWidth"));
  KELVORA_TRY(check_min_max(spec.min_height, spec.max_height, object, "minHeight", "maxHeight"));
  // The address is examined only when one was given; a window without a proxy passes.
  if (spec.proxy_url && !is_proxy_address(*spec.proxy_url)) {
    const Member* sent = field_member<WindowSpec>(object, "proxyUrl");
    if (sent != nullptr) {
      return invalid_value_for(sent->value, sent->key,
                               "an absolute http, https, socks, socks4, socks4a or socks5 address");
    }
  }
  return {};
}

}  // namespace kelvora::base::json

namespace kelvora::platform {

// The returned view points at a string literal in the table, so it stays valid for the whole run.
std::string_view theme_name(Theme theme) noexcept {
  for (const auto& [name, value] : base::json::EnumNames<Theme>::kNames) {
    if (value == theme) return name;
  }
  return {};
}

const std::vector<std::string_view>& window_spec_keys() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // C++ makes this initialization happen once even when threads call together.
  static const std::vector<std::string_view> keys = base::json::detail::accepted_keys<WindowSpec>();
  return keys;
}

// For a value that is already parsed JSON, such as one part of a larger document.
base::Result<WindowSpec> decode_window_spec(const base::json::Value& value) {
  return base::json::decode<WindowSpec>(value);
}

// For raw JSON text. It decodes to the same type as decode_window_spec, so both use the tables
// above.
base::Result<WindowSpec> parse_window_spec(std::string_view text) {
  return base::json::decode_text<WindowSpec>(text);
}

}  // namespace kelvora::platform
