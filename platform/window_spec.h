#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace kelvora::platform {

enum class Theme : std::uint8_t { Light, Dark };
// "light" or "dark", as window descriptions and pages spell it.
std::string_view theme_name(Theme theme) noexcept;

enum class TitleBarStyle : std::uint8_t { Visible, Transparent, Overlay };
enum class BackgroundThrottling : std::uint8_t { Disabled, Suspend, Throttle };
enum class ScrollBarStyle : std::uint8_t { Default, FluentOverlay };
enum class EffectState : std::uint8_t { FollowsWindowActiveState, Active, Inactive };

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// Margin kept free at the screen's edges when a window would overflow it.
struct OverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const OverflowMargin&, const OverflowMargin&) = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<EffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

// Limits a window description must keep, in logical pixels. GTK takes sizes and
// positions as int and X11 carries them in 16 bits, so each number is bounded here
// before anything casts it:
// - width, height, minWidth, minHeight, maxWidth, maxHeight: kMinWindowSize to
//   kMaxWindowSize, and a minimum no larger than its maximum when both are given;
// - x, y and trafficLightPosition: kMinWindowPosition to kMaxWindowPosition;
// - the preventOverflow margin and the windowEffects radius: 0 to kMaxWindowSize.
// A proxyUrl must be an absolute address with a host and one of the schemes WebKit's
// network proxy settings take: http, https, socks, socks4, socks4a or socks5.
inline constexpr double kMinWindowSize = 1;
inline constexpr double kMaxWindowSize = 32767;
inline constexpr double kMinWindowPosition = -32768;
inline constexpr double kMaxWindowPosition = 32767;

// One window's definition: the configured main window, and the JSON object a page
// sends to open a window. Defaults are those of a description with no keys.
struct WindowSpec {
  std::string label = "main";
  bool create = true;
  // An absolute address, or a path resolved against the base address.
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Bridge App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;  // none: the platform's default
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// Every accepted spelling of a key, in table order: the camelCase name followed by
// its alternative spellings.
const std::vector<std::string_view>& window_spec_keys();

// Decodes a window description object. Anything but an object, unknown keys, a key
// given twice (a name and its alias count as one key), values of the wrong kind and
// values outside the limits above are refused; missing keys keep their defaults.
base::Result<WindowSpec> decode_window_spec(const base::json::Value& value);
// The same from JSON text; errors carry the position in the text.
base::Result<WindowSpec> parse_window_spec(std::string_view text);

}  // namespace kelvora::platform
