#pragma once

#include <cstdint>
#include <string>

namespace kelvora::bridge {

// A press or release of an extra mouse button over a web view, as the window layer
// saw it. Positions are in points within the web view.
struct MouseButtonEvent {
  bool press = true;
  int button = 3;  // 3 back, 4 forward
  double x = 0;
  double y = 0;
  std::uint32_t buttons = 0;  // bit n set while button n is down
  int click_count = 1;
  bool control = false;
  bool command = false;
  bool shift = false;
  bool option = false;
};

// Whether the web view hands this button to the page as a DOM event instead of its
// own handling.
constexpr bool is_history_button(int button) noexcept { return button == 3 || button == 4; }

// The script that replays the event in the page and, for a release the page did not
// cancel, goes back (3) or forward (4) in the history.
std::string mouse_button_script(const MouseButtonEvent& event);

}  // namespace kelvora::bridge
