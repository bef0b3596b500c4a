/*
 * Turns a mouse button event from the web view into the script that replays it in the page, with
 * the event's fields carried as one object named `mouse_event`.
 */
#include "bridge/mouse_buttons.h"

#include <cmath>
#include <cstdint>

#include "base/json.h"
#include "base/script_template.h"
#include "bridge/embedded_scripts.h"

namespace kelvora::bridge {

namespace {

// Whole points, never negative; a position the toolkit could not give counts as 0.
std::int64_t page_coordinate(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  constexpr double kLargest = 1e9;
  // The cap comes before the cast, since converting a double beyond the integer's range is
  // undefined: 12.9 becomes 12, and 5e12 becomes 1,000,000,000.
  return static_cast<std::int64_t>(std::trunc(std::fmin(value, kLargest)));
}

}  // namespace

std::string mouse_button_script(const MouseButtonEvent& event) {
  namespace json = base::json;
  const json::Value pointer(json::Object{
      {"press", event.press},
      {"button", event.button},
      {"buttons", event.buttons},
      {"detail", event.click_count},
      {"x", page_coordinate(event.x)},
      {"y", page_coordinate(event.y)},
      {"ctrlKey", event.control},
      {"metaKey", event.command},
      {"shiftKey", event.shift},
      {"altKey", event.option},
  });
  return base::ScriptTemplate().value("mouse_event", pointer).render(scripts::kMouseButton);
}

}  // namespace kelvora::bridge
