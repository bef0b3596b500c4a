#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace kelvora::platform {

// Why nothing can be claimed where the desktop offers no way to (no X server).
inline constexpr std::string_view kNoHotKeySession = "global shortcuts need an X11 session";

enum class HotKeyState : std::uint8_t { kPressed, kReleased };

// The modifiers a system-wide shortcut can hold.
namespace hot_key_mods {
inline constexpr std::uint32_t kShift = 0x1;
inline constexpr std::uint32_t kControl = 0x2;
inline constexpr std::uint32_t kAlt = 0x4;
inline constexpr std::uint32_t kSuper = 0x8;
}  // namespace hot_key_mods

// Key combinations claimed from the whole desktop, so that they reach the
// application while another one has the focus. Main thread only.
class HotKeys {
 public:
  using Listener = std::function<void(std::uint32_t id, HotKeyState state)>;

  virtual ~HotKeys() = default;

  // Claims `key` (a W3C "code" name such as KeyK) with `mods` for `id`. The error is
  // the system's reason alone ("XGrabKey failed for KeyK"); nothing stays claimed
  // for `id` after a failure.
  virtual base::Result<void> grab(std::uint32_t id, std::string_view key, std::uint32_t mods) = 0;
  // Gives up what `id` claimed; nothing for an id that holds nothing.
  virtual void release(std::uint32_t id) = 0;
  // Hears every press and release of a claimed combination, on the main thread.
  virtual void set_listener(Listener listener) = 0;
};

}  // namespace kelvora::platform
