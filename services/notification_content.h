#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/notifications.h"
#include "services/notification_options.h"

namespace kelvora::services {

inline constexpr std::size_t kMaxTitleCharacters = 256;
inline constexpr std::size_t kMaxBodyCharacters = 4096;
inline constexpr std::size_t kMaxSoundNameCharacters = 64;
// What the page names "NSUserNotificationDefaultSoundName" becomes: the sound
// theme's sound for an arriving message.
inline constexpr std::string_view kDefaultSoundName = "message-new-instant";

// `text` without control characters (C0, DEL and C1) except line feed and tab, then
// cut after `max_characters` code points. Ill-formed UTF-8 becomes U+FFFD first.
std::string plain_notification_text(std::string_view text, std::size_t max_characters);

// The sound a page asked for, as a sound theme name; empty for none. A name that is
// not a theme name (letters, digits, '-', '_' and '.', no path) plays the default
// sound rather than letting the page point the desktop at a file.
std::string notification_sound(std::string_view requested);

// What the desktop shows for these options: the title (the product name when the
// page gave none), the body and the sound, each held to the bounds above.
platform::DesktopNotification desktop_notification(const NotificationData& options,
                                                   std::string_view product_name);

}  // namespace kelvora::services
