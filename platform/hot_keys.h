#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kelvora::platform {

// Why nothing can be claimed where the desktop offers no way to (no X server and
// no global shortcut portal).
inline constexpr std::string_view kNoHotKeySession =
    "this desktop offers no global shortcuts (an X11 session or a desktop portal with "
    "global shortcuts is needed)";

enum class HotKeyState : std::uint8_t { kPressed, kReleased };

// The modifiers a system-wide shortcut can hold.
namespace hot_key_mods {
inline constexpr std::uint32_t kShift = 0x1;
inline constexpr std::uint32_t kControl = 0x2;
inline constexpr std::uint32_t kAlt = 0x4;
inline constexpr std::uint32_t kSuper = 0x8;
}  // namespace hot_key_mods

// One combination to claim: `key` is a W3C "code" name such as KeyK; `text` is the
// shortcut as the page wrote it in canonical form, shown where a desktop lists it.
struct HotKeyClaim {
  std::uint32_t id = 0;
  std::string key;
  std::uint32_t mods = 0;
  std::string text;
};

// Key combinations claimed from the whole desktop, so that they reach the
// application while another one has the focus. Main thread only.
class HotKeys {
 public:
  using Listener = std::function<void(std::uint32_t id, HotKeyState state)>;
  // How many claims, from the first, are held, and why the next one is not (the
  // system's reason alone, "XGrabKey failed for KeyK"); nothing stays claimed for
  // the ids after them.
  using GrabDone = std::move_only_function<void(std::size_t held, base::Result<void> stopped)>;

  virtual ~HotKeys() = default;

  // Claims every combination in order. `done` runs once on the main thread, at once
  // or when the desktop has answered; it never runs after the backend is gone.
  virtual void grab(std::vector<HotKeyClaim> claims, GrabDone done) = 0;
  // Gives up what `id` claimed; nothing for an id that holds nothing.
  virtual void release(std::uint32_t id) = 0;
  // Hears every press and release of a claimed combination, on the main thread.
  virtual void set_listener(Listener listener) = 0;
};

}  // namespace kelvora::platform
