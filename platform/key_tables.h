#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::platform {

// What each system calls the keys that shortcuts may use, by the key's W3C "code"
// name (KeyA, F13, MediaPlayPause, ...).

// The X keysym name (for XStringToKeysym). Keysyms follow the user's layout, so on a
// German layout KeyZ is the key labelled Z, wherever it sits.
std::optional<std::string_view> x11_keysym_name(std::string_view key) noexcept;

// The trigger a desktop portal is asked to bind `key` with the hot-key modifiers
// `mods` to, in the freedesktop shortcut form ("CTRL+SHIFT+k": xkb modifier names,
// then the key's keysym name, joined by "+"). None for a key with no keysym.
std::optional<std::string> portal_trigger(std::string_view key, std::uint32_t mods);

// The Carbon virtual key code, which names a physical key of the ANSI layout. Keys
// with none: ScrollLock, Pause, F21 to F24 and the media keys.
std::optional<std::uint16_t> carbon_key_code(std::string_view key) noexcept;
// The media keys macOS reports through system-defined events, with their key type.
std::optional<std::uint8_t> carbon_media_key_type(std::string_view key) noexcept;

// Carbon modifier flags and the hot-key signature "htrs".
namespace carbon {
inline constexpr std::uint32_t kCommand = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kHotKeySignature = 0x68747273;
inline constexpr std::uint8_t kMediaKeyDown = 0x0A;
}  // namespace carbon

}  // namespace kelvora::platform
