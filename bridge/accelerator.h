#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvora::bridge {

// Key codes by the names of the W3C UI Events "code" values; a key's ordinal is its
// place in `kKeyNames` and part of every shortcut's identifier.
inline constexpr std::size_t kKeyCount = 215;
using KeyCode = std::uint8_t;
extern const std::array<std::string_view, kKeyCount> kKeyNames;
std::optional<KeyCode> key_named(std::string_view name) noexcept;  // exact name

// Modifier bits, in the order their textual form lists them.
namespace modifier {
inline constexpr std::uint32_t kAlt = 0x1;
inline constexpr std::uint32_t kAltGraph = 0x2;
inline constexpr std::uint32_t kCapsLock = 0x4;
inline constexpr std::uint32_t kControl = 0x8;
inline constexpr std::uint32_t kFn = 0x10;
inline constexpr std::uint32_t kFnLock = 0x20;
inline constexpr std::uint32_t kMeta = 0x40;
inline constexpr std::uint32_t kNumLock = 0x80;
inline constexpr std::uint32_t kScrollLock = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kSymbol = 0x400;
inline constexpr std::uint32_t kSymbolLock = 0x800;
inline constexpr std::uint32_t kHyper = 0x1000;
inline constexpr std::uint32_t kSuper = 0x2000;
}  // namespace modifier

// "SHIFT | SUPER", or "0x0" for none.
std::string modifiers_text(std::uint32_t mods);

// `mods` in the window system's hot-key modifiers, where Meta is Super.
std::uint32_t system_mods(std::uint32_t mods);

// One parsed shortcut. Equal combinations have equal identifiers.
struct HotKey {
  std::uint32_t mods = 0;
  KeyCode key = 0;
  std::uint32_t id = 0;

  static HotKey make(std::uint32_t mods, KeyCode key) noexcept;
  // "shift+control+KeyK": what pages see.
  std::string canonical_text() const;
  // "HotKey { mods: Modifiers(SHIFT | SUPER), key: KeyK, id: 570425373 }": for messages.
  std::string debug_text() const;
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

// Parses an accelerator such as "CommandOrControl+Shift+K". `command_or_control` is
// the modifier CommandOrControl and its aliases stand for on this system.
base::Result<HotKey> parse_accelerator(std::string_view text, std::uint32_t command_or_control);

// Where the unrecognised-key message asks people to report a key that should work.
inline constexpr std::string_view kIssueTracker = "https://kelvora.app/desktop/issues";

}  // namespace kelvora::bridge
