/*
 * Copies the text one byte at a time and never rereads its own output, so an added ampersand is
 * not escaped again.
 */
#include "platform/notification_markup.h"

namespace kelvora::platform {

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kelvora::platform
