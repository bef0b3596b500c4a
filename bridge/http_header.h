#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"

namespace kelvora::bridge {

// The first header of that name, compared without regard to ASCII case.
const std::string* find_header(const std::vector<platform::HttpHeader>& headers,
                               std::string_view name);
// Visible ASCII, spaces and tabs: what a header value must be to be read as text.
bool is_visible_text(std::string_view value);
// An HTTP token: the characters a header name may have.
bool is_header_name(std::string_view name);

}  // namespace kelvora::bridge
