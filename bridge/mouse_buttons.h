#pragma once

#include <cstdint>
#include <string>

#include "platform/web_view.h"

namespace kelvora::bridge {

using MouseButtonEvent = platform::MouseButtonEvent;

// Whether the web view hands this button to the page as a DOM event instead of its
// own handling.
constexpr bool is_history_button(int button) noexcept { return button == 3 || button == 4; }

// The script that replays the event in the page and, for a release the page did not
// cancel, goes back (3) or forward (4) in the history.
std::string mouse_button_script(const MouseButtonEvent& event);

}  // namespace kelvora::bridge
