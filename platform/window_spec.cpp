#include "platform/window_spec.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace kelvora::platform {
namespace {

using base::Result;
using base::fail;
using base::json::Kind;
using base::json::Value;

std::string kind_name(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a boolean";
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Double: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "a value";
}

base::Error expected(std::string_view what, const Value& found) {
  return base::Error("expected " + std::string(what) + ", found " + kind_name(found));
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(expected("a boolean", v));
  return v.as_bool();
}

Result<double> read_number(const Value& v) {
  if (!v.is_number()) return std::unexpected(expected("a number", v));
  return v.number();
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(expected("a string", v));
  return v.as_string();
}

Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view what) {
  if (v.kind() != Kind::Unsigned || v.as_unsigned() > max) {
    if (v.is_number()) {
      return fail("expected " + std::string(what) + ", found the number " +
                  base::json::write(v));
    }
    return std::unexpected(expected(what, v));
  }
  return v.as_unsigned();
}

template <class E, std::size_t N>
Result<E> read_enum(const Value& v, const std::pair<std::string_view, E> (&names)[N]) {
  std::string choices;
  for (const auto& [name, value] : names) {
    if (v.is_string() && v.as_string() == name) return value;
    if (!choices.empty()) choices += ", ";
    choices += "`" + std::string(name) + "`";
  }
  if (v.is_string()) {
    return fail("unknown variant `" + v.as_string() + "`, expected one of " + choices);
  }
  return std::unexpected(expected("one of " + choices, v));
}

constexpr std::pair<std::string_view, Theme> kThemes[] = {{"light", Theme::Light},
                                                          {"dark", Theme::Dark}};
constexpr std::pair<std::string_view, TitleBarStyle> kTitleBarStyles[] = {
    {"visible", TitleBarStyle::Visible},
    {"transparent", TitleBarStyle::Transparent},
    {"overlay", TitleBarStyle::Overlay}};
constexpr std::pair<std::string_view, BackgroundThrottling> kThrottling[] = {
    {"disabled", BackgroundThrottling::Disabled},
    {"suspend", BackgroundThrottling::Suspend},
    {"throttle", BackgroundThrottling::Throttle}};
constexpr std::pair<std::string_view, ScrollBarStyle> kScrollBarStyles[] = {
    {"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}};
constexpr std::pair<std::string_view, EffectState> kEffectStates[] = {
    {"followsWindowActiveState", EffectState::FollowsWindowActiveState},
    {"active", EffectState::Active},
    {"inactive", EffectState::Inactive}};

Result<Theme> read_theme(const Value& v) { return read_enum(v, kThemes); }
Result<TitleBarStyle> read_title_bar_style(const Value& v) {
  return read_enum(v, kTitleBarStyles);
}
Result<BackgroundThrottling> read_throttling(const Value& v) { return read_enum(v, kThrottling); }
Result<ScrollBarStyle> read_scroll_bar_style(const Value& v) {
  return read_enum(v, kScrollBarStyles);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A colour is "#rgb", "#rrggbb", "#rrggbbaa", [r, g, b], [r, g, b, a] or
// {"red", "green", "blue", "alpha"} (alpha optional, 255 when absent).
Result<Color> read_color(const Value& v) {
  auto byte = [](const Value& item) { return read_unsigned(item, 255, "a byte (0 to 255)"); };
  if (v.is_string()) {
    const std::string& s = v.as_string();
    const bool shape = s.size() > 1 && s[0] == '#' &&
                       (s.size() == 4 || s.size() == 7 || s.size() == 9);
    std::vector<int> digits;
    for (std::size_t i = 1; shape && i < s.size(); ++i) {
      digits.push_back(hex_digit(s[i]));
      if (digits.back() < 0) return fail("invalid colour `" + s + "`");
    }
    if (!shape) return fail("invalid colour `" + s + "`, expected #rgb, #rrggbb or #rrggbbaa");
    auto channel = [&](std::size_t i) {
      if (digits.size() == 3) return static_cast<std::uint8_t>(digits[i] * 17);
      return static_cast<std::uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
    };
    Color c{channel(0), channel(1), channel(2), 255};
    if (digits.size() == 8) c.alpha = channel(3);
    return c;
  }
  if (v.is_array()) {
    const auto& items = v.as_array();
    if (items.size() != 3 && items.size() != 4) {
      return fail("expected a colour of 3 or 4 bytes, found " + std::to_string(items.size()));
    }
    std::uint8_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto b = byte(items[i]);
      if (!b) return std::unexpected(b.error());
      channels[i] = static_cast<std::uint8_t>(*b);
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
  }
  if (v.is_object()) {
    Color c;
    bool seen[4] = {false, false, false, false};
    constexpr std::string_view kNames[] = {"red", "green", "blue", "alpha"};
    std::uint8_t* targets[] = {&c.red, &c.green, &c.blue, &c.alpha};
    for (const auto& member : v.as_object()) {
      std::size_t i = 0;
      while (i < 4 && kNames[i] != member.key) ++i;
      if (i == 4) return fail("unknown colour field `" + member.key + "`");
      if (seen[i]) return fail("duplicate colour field `" + member.key + "`");
      seen[i] = true;
      auto b = byte(member.value);
      if (!b) return std::unexpected(b.error());
      *targets[i] = static_cast<std::uint8_t>(*b);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (!seen[i]) return fail("missing colour field `" + std::string(kNames[i]) + "`");
    }
    return c;
  }
  return std::unexpected(expected("a colour", v));
}

// Reads the members of a small record: every name at most once, none unknown.
template <class F>
Result<void> read_record(const Value& v, std::string_view what,
                         std::initializer_list<std::string_view> names, F&& on_member) {
  if (!v.is_object()) return std::unexpected(expected(what, v));
  std::vector<std::string_view> seen;
  for (const auto& member : v.as_object()) {
    bool known = false;
    for (auto name : names) known = known || name == member.key;
    if (!known) return fail("unknown field `" + member.key + "` in " + std::string(what));
    for (auto s : seen) {
      if (s == member.key) return fail("duplicate field `" + member.key + "`");
    }
    seen.push_back(member.key);
    auto r = on_member(member.key, member.value);
    if (!r) return r;
  }
  return {};
}

Result<LogicalPosition> read_position(const Value& v) {
  LogicalPosition p;
  bool have[2] = {false, false};
  auto r = read_record(v, "a position {x, y}", {"x", "y"},
                       [&](std::string_view key, const Value& item) -> Result<void> {
                         const std::size_t i = key == "x" ? 0 : 1;
                         auto n = read_number(item);
                         if (!n) return std::unexpected(n.error());
                         (i == 0 ? p.x : p.y) = *n;
                         have[i] = true;
                         return {};
                       });
  if (!r) return std::unexpected(r.error());
  if (!have[0] || !have[1]) return fail(std::string("missing field `") + (have[0] ? "y" : "x") + "`");
  return p;
}

Result<PreventOverflow> read_prevent_overflow(const Value& v) {
  if (v.is_bool()) return PreventOverflow(v.as_bool());
  if (!v.is_object()) return std::unexpected(expected("a boolean or a margin {width, height}", v));
  OverflowMargin m;
  bool have[2] = {false, false};
  auto r = read_record(v, "a margin {width, height}", {"width", "height"},
                       [&](std::string_view key, const Value& item) -> Result<void> {
                         const std::size_t i = key == "width" ? 0 : 1;
                         auto n = read_unsigned(item, std::numeric_limits<std::uint32_t>::max(),
                                                "an unsigned 32-bit number");
                         if (!n) return std::unexpected(n.error());
                         (i == 0 ? m.width : m.height) = static_cast<std::uint32_t>(*n);
                         have[i] = true;
                         return {};
                       });
  if (!r) return std::unexpected(r.error());
  if (!have[0] || !have[1]) {
    return fail(std::string("missing field `") + (have[0] ? "height" : "width") + "`");
  }
  return PreventOverflow(m);
}

Result<WindowEffects> read_window_effects(const Value& v) {
  WindowEffects e;
  bool have_effects = false;
  auto r = read_record(
      v, "a window effects record", {"effects", "state", "radius", "color"},
      [&](std::string_view key, const Value& item) -> Result<void> {
        if (key == "effects") {
          if (!item.is_array()) return std::unexpected(expected("an array of effect names", item));
          for (const auto& name : item.as_array()) {
            auto s = read_string(name);
            if (!s) return std::unexpected(s.error());
            e.effects.push_back(*s);
          }
          have_effects = true;
          return {};
        }
        if (item.is_null()) return {};
        if (key == "state") {
          auto s = read_enum(item, kEffectStates);
          if (!s) return std::unexpected(s.error());
          e.state = *s;
        } else if (key == "radius") {
          auto n = read_number(item);
          if (!n) return std::unexpected(n.error());
          e.radius = *n;
        } else {
          auto c = read_color(item);
          if (!c) return std::unexpected(c.error());
          e.color = *c;
        }
        return {};
      });
  if (!r) return std::unexpected(r.error());
  if (!have_effects) return fail("missing field `effects`");
  return e;
}

Result<std::array<std::uint8_t, 16>> read_store_identifier(const Value& v) {
  if (!v.is_array() || v.as_array().size() != 16) {
    if (v.is_array()) {
      return fail("expected 16 bytes, found " + std::to_string(v.as_array().size()));
    }
    return std::unexpected(expected("an array of 16 bytes", v));
  }
  std::array<std::uint8_t, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) {
    auto b = read_unsigned(v.as_array()[i], 255, "a byte (0 to 255)");
    if (!b) return std::unexpected(b.error());
    out[i] = static_cast<std::uint8_t>(*b);
  }
  return out;
}

using Apply = Result<void> (*)(const Value&, WindowSpec&);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Assigns the decoded value; optional members also take JSON null as "none".
template <auto Member, auto Reader>
Result<void> assign(const Value& v, WindowSpec& spec) {
  using Target = std::remove_reference_t<decltype(spec.*Member)>;
  if constexpr (IsOptional<Target>::value) {
    if (v.is_null()) {
      spec.*Member = std::nullopt;
      return {};
    }
  }
  auto decoded = Reader(v);
  if (!decoded) return std::unexpected(decoded.error());
  spec.*Member = std::move(*decoded);
  return {};
}

struct Field {
  std::string_view name;
  std::string_view alias;
  std::string_view second_alias;
  Apply apply;
};

// clang-format off
const Field kFields[] = {
    {"label", "", "", assign<&WindowSpec::label, read_string>},
    {"create", "", "", assign<&WindowSpec::create, read_bool>},
    {"url", "", "", assign<&WindowSpec::url, read_string>},
    {"userAgent", "user-agent", "", assign<&WindowSpec::user_agent, read_string>},
    {"dragDropEnabled", "drag-drop-enabled", "", assign<&WindowSpec::drag_drop_enabled, read_bool>},
    {"center", "", "", assign<&WindowSpec::center, read_bool>},
    {"x", "", "", assign<&WindowSpec::x, read_number>},
    {"y", "", "", assign<&WindowSpec::y, read_number>},
    {"width", "", "", assign<&WindowSpec::width, read_number>},
    {"height", "", "", assign<&WindowSpec::height, read_number>},
    {"minWidth", "min-width", "", assign<&WindowSpec::min_width, read_number>},
    {"minHeight", "min-height", "", assign<&WindowSpec::min_height, read_number>},
    {"maxWidth", "max-width", "", assign<&WindowSpec::max_width, read_number>},
    {"maxHeight", "max-height", "", assign<&WindowSpec::max_height, read_number>},
    {"preventOverflow", "prevent-overflow", "", assign<&WindowSpec::prevent_overflow, read_prevent_overflow>},
    {"resizable", "", "", assign<&WindowSpec::resizable, read_bool>},
    {"maximizable", "", "", assign<&WindowSpec::maximizable, read_bool>},
    {"minimizable", "", "", assign<&WindowSpec::minimizable, read_bool>},
    {"closable", "", "", assign<&WindowSpec::closable, read_bool>},
    {"title", "", "", assign<&WindowSpec::title, read_string>},
    {"fullscreen", "", "", assign<&WindowSpec::fullscreen, read_bool>},
    {"focus", "", "", assign<&WindowSpec::focus, read_bool>},
    {"focusable", "", "", assign<&WindowSpec::focusable, read_bool>},
    {"transparent", "", "", assign<&WindowSpec::transparent, read_bool>},
    {"maximized", "", "", assign<&WindowSpec::maximized, read_bool>},
    {"visible", "", "", assign<&WindowSpec::visible, read_bool>},
    {"decorations", "", "", assign<&WindowSpec::decorations, read_bool>},
    {"alwaysOnBottom", "always-on-bottom", "", assign<&WindowSpec::always_on_bottom, read_bool>},
    {"alwaysOnTop", "always-on-top", "", assign<&WindowSpec::always_on_top, read_bool>},
    {"visibleOnAllWorkspaces", "visible-on-all-workspaces", "", assign<&WindowSpec::visible_on_all_workspaces, read_bool>},
    {"contentProtected", "content-protected", "", assign<&WindowSpec::content_protected, read_bool>},
    {"skipTaskbar", "skip-taskbar", "", assign<&WindowSpec::skip_taskbar, read_bool>},
    {"windowClassname", "", "", assign<&WindowSpec::window_classname, read_string>},
    {"theme", "", "", assign<&WindowSpec::theme, read_theme>},
    {"titleBarStyle", "title-bar-style", "", assign<&WindowSpec::title_bar_style, read_title_bar_style>},
    {"trafficLightPosition", "traffic-light-position", "", assign<&WindowSpec::traffic_light_position, read_position>},
    {"hiddenTitle", "hidden-title", "", assign<&WindowSpec::hidden_title, read_bool>},
    {"acceptFirstMouse", "accept-first-mouse", "", assign<&WindowSpec::accept_first_mouse, read_bool>},
    {"tabbingIdentifier", "tabbing-identifier", "", assign<&WindowSpec::tabbing_identifier, read_string>},
    {"additionalBrowserArgs", "additional-browser-args", "", assign<&WindowSpec::additional_browser_args, read_string>},
    {"shadow", "", "", assign<&WindowSpec::shadow, read_bool>},
    {"windowEffects", "window-effects", "", assign<&WindowSpec::window_effects, read_window_effects>},
    {"incognito", "", "", assign<&WindowSpec::incognito, read_bool>},
    {"parent", "", "", assign<&WindowSpec::parent, read_string>},
    {"proxyUrl", "proxy-url", "", assign<&WindowSpec::proxy_url, read_string>},
    {"zoomHotkeysEnabled", "zoom-hotkeys-enabled", "", assign<&WindowSpec::zoom_hotkeys_enabled, read_bool>},
    {"browserExtensionsEnabled", "browser-extensions-enabled", "", assign<&WindowSpec::browser_extensions_enabled, read_bool>},
    {"useHttpsScheme", "use-https-scheme", "", assign<&WindowSpec::use_https_scheme, read_bool>},
    {"devtools", "", "", assign<&WindowSpec::devtools, read_bool>},
    {"backgroundColor", "background-color", "", assign<&WindowSpec::background_color, read_color>},
    {"backgroundThrottling", "background-throttling", "", assign<&WindowSpec::background_throttling, read_throttling>},
    {"javascriptDisabled", "javascript-disabled", "", assign<&WindowSpec::javascript_disabled, read_bool>},
    {"allowLinkPreview", "allow-link-preview", "", assign<&WindowSpec::allow_link_preview, read_bool>},
    {"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view", assign<&WindowSpec::disable_input_accessory_view, read_bool>},
    {"dataDirectory", "data-directory", "", assign<&WindowSpec::data_directory, read_string>},
    {"dataStoreIdentifier", "data-store-identifier", "", assign<&WindowSpec::data_store_identifier, read_store_identifier>},
    {"scrollBarStyle", "scroll-bar-style", "", assign<&WindowSpec::scroll_bar_style, read_scroll_bar_style>},
};
// clang-format on

constexpr std::size_t kFieldCount = std::size(kFields);

const Field* find_field(std::string_view key) {
  for (const auto& field : kFields) {
    if (field.name == key || (!field.alias.empty() && field.alias == key) ||
        (!field.second_alias.empty() && field.second_alias == key)) {
      return &field;
    }
  }
  return nullptr;
}

std::string accepted_keys_text() {
  std::string out;
  for (auto key : window_spec_keys()) {
    if (!out.empty()) out += ", ";
    out += "`" + std::string(key) + "`";
  }
  return out;
}

// The decoding itself; `where` gives the position suffix of a member's value.
template <class Where>
Result<WindowSpec> decode(const Value& value, Where&& where) {
  if (!value.is_object()) {
    return std::unexpected(expected("a window description object", value));
  }
  WindowSpec spec;
  std::array<const std::string*, kFieldCount> seen{};
  for (const auto& member : value.as_object()) {
    const Field* field = find_field(member.key);
    if (field == nullptr) {
      return fail("unknown field `" + member.key + "`, expected one of " + accepted_keys_text() +
                  where(member.value));
    }
    const auto index = static_cast<std::size_t>(field - kFields);
    if (seen[index] != nullptr) {
      std::string text = "duplicate field `" + std::string(field->name) + "`";
      if (*seen[index] != member.key || member.key != field->name) {
        text += " (given as `" + *seen[index] + "` and `" + member.key + "`)";
      }
      return fail(text + where(member.value));
    }
    seen[index] = &member.key;
    if (auto r = field->apply(member.value, spec); !r) {
      return fail("invalid value for `" + member.key + "`: " + r.error().message +
                  where(member.value));
    }
  }
  return spec;
}

}  // namespace

const std::vector<std::string_view>& window_spec_keys() {
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> out;
    for (const auto& field : kFields) {
      out.push_back(field.name);
      if (!field.alias.empty()) out.push_back(field.alias);
      if (!field.second_alias.empty()) out.push_back(field.second_alias);
    }
    return out;
  }();
  return keys;
}

Result<WindowSpec> decode_window_spec(const Value& value) {
  return decode(value, [](const Value&) { return std::string(); });
}

Result<WindowSpec> parse_window_spec(std::string_view text) {
  auto value = base::json::parse(text);
  if (!value) return std::unexpected(value.error());
  return decode(*value,
                [&](const Value& v) { return base::json::position_suffix(text, v.end()); });
}

}  // namespace kelvora::platform
