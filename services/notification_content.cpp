/*
 * Builds a desktop notification from what was requested. `desktop_notification` picks the title
 * and body, falling back to the product name and to empty text, and passes both through
 * `plain_notification_text` and the sound through `notification_sound`, so lengths and characters
 * are bounded before the platform type is filled.
 */
#include "services/notification_content.h"

#include <algorithm>

#include "base/utf8.h"

namespace kelvora::services {

namespace {

// Newline and tab are kept; carriage return, escape, DEL and U+0080 to U+009F count as controls.
bool is_control(char32_t c) {
  return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F);
}

// The code point that starts at `text[i]` of well-formed UTF-8, and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The mask leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. C3
  // A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
  char32_t c = lead & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  return {c, length};
}

bool is_sound_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string plain_notification_text(std::string_view text, std::size_t max_characters) {
  std::string repaired;
  // `code_point_at` reads continuation bytes unchecked, so the text must be well formed first.
  // `repaired` lives outside this block because `text` views it afterwards.
  if (!base::is_valid_utf8(text)) {
    repaired = base::replace_invalid_utf8(text);
    text = repaired;
  }
  std::string out;
  out.reserve(std::min(text.size(), max_characters * 4));
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size() && characters < max_characters;) {
    const auto [c, length] = code_point_at(text, i);
    // The limit counts code points kept, not bytes, and dropped controls do not use it up.
    if (!is_control(c)) {
      out.append(text.substr(i, length));
      ++characters;
    }
    i += length;
  }
  return out;
}

std::string notification_sound(std::string_view requested) {
  if (requested.empty()) return {};
  if (requested == "NSUserNotificationDefaultSoundName") return std::string(kDefaultSoundName);
  // A slash or a leading dot makes the name fall back to the default sound, as does one that is
  // too long.
  bool plain = requested.size() <= kMaxSoundNameCharacters && requested.front() != '.';
  for (const char c : requested) plain = plain && is_sound_name_character(c);
  return plain ? std::string(requested) : std::string(kDefaultSoundName);
}

platform::DesktopNotification desktop_notification(const NotificationData& options,
                                                   std::string_view product_name) {
  const std::string_view title = options.title ? std::string_view(*options.title) : product_name;
  const std::string_view body = options.body ? std::string_view(*options.body) : "";
  return {plain_notification_text(title, kMaxTitleCharacters),
          plain_notification_text(body, kMaxBodyCharacters),
          notification_sound(options.sound.value_or(""))};
}

}  // namespace kelvora::services
