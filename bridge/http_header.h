#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"

namespace kelvora::bridge {

// Sent by the page's transport client: the answer to an `emit` may carry the
// emitter's own event. A request without it (a frame's own fetch) gets the event as
// a script in the web view instead, since its answer reaches no listeners.
inline constexpr std::string_view kEventsInAnswerHeader = "Bridge-Events";

// The first header of that name, compared without regard to ASCII case.
const std::string* find_header(const std::vector<platform::HttpHeader>& headers,
                               std::string_view name);
// Visible ASCII, spaces and tabs: what a header value must be to be read as text.
bool is_visible_text(std::string_view value);
// An HTTP token: the characters a header name may have.
bool is_header_name(std::string_view name);
// A decimal unsigned 32-bit number with an optional leading "+", as callback and
// channel ids are written in headers and channel references.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace kelvora::bridge
