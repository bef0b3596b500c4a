#pragma once

#include <string>
#include <string_view>

namespace kelvora::platform {

// Plain text as a notification server that reads markup in the body shows it
// unchanged: the three characters that open markup or an entity become entities.
std::string escape_notification_markup(std::string_view text);

}  // namespace kelvora::platform
