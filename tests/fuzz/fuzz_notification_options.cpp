// Reads any bytes as the options of `plugin:notification|notify` and turns what
// decodes into what the desktop would get: the reading answers a value or an error,
// and the text it lets through is well-formed, free of control characters and within
// its bounds, whatever the page sent. A page's command hands the options over as an
// already parsed value: reading that value must come to the same notification, or
// to the same error without the place in the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_decode.h"
#include "base/utf8.h"
#include "platform/notification_markup.h"
#include "services/notification_content.h"
#include "services/notification_options.h"

namespace {

using kelvora::services::kMaxBodyCharacters;
using kelvora::services::kMaxTitleCharacters;

std::size_t checked_characters(std::string_view text) {
  if (!kelvora::base::is_valid_utf8(text)) std::abort();
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) std::abort();
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      std::abort();  // a C1 control
    }
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using kelvora::services::NotificationData;
  auto options = kelvora::base::json::decode_text<NotificationData>(text);
  auto value = kelvora::base::json::parse(text);
  if (value) {
    auto from_value = kelvora::base::json::decode<NotificationData>(*value);
    if (from_value.has_value() != options.has_value()) std::abort();
    if (!from_value) {
      const std::string& message = from_value.error().message;
      if (message.empty() || !options.error().message.starts_with(message)) std::abort();
      if (options.error().message.find(" at line ", message.size()) == std::string::npos) {
        std::abort();
      }
    } else if (kelvora::services::desktop_notification(*from_value, "Kelvora") !=
               kelvora::services::desktop_notification(*options, "Kelvora")) {
      std::abort();
    }
  } else if (options) {
    std::abort();
  }
  if (!options) {
    if (options.error().message.empty()) std::abort();
    return 0;
  }
  const auto shown = kelvora::services::desktop_notification(*options, "Kelvora");
  if (checked_characters(shown.title) > kMaxTitleCharacters) std::abort();
  if (checked_characters(shown.body) > kMaxBodyCharacters) std::abort();
  const std::string escaped = kelvora::platform::escape_notification_markup(shown.body);
  if (escaped.find('<') != std::string::npos || escaped.find('>') != std::string::npos) {
    std::abort();
  }
  for (const char c : shown.sound) {
    if (c == '/' || c == '\\') std::abort();
  }
  return 0;
}
