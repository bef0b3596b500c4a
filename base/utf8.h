#pragma once

#include <string>
#include <string_view>

namespace kelvora::base {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` with every ill-formed sequence replaced by U+FFFD, one replacement per
// maximal subpart, as the WHATWG Encoding Standard's UTF-8 decoder does.
std::string replace_invalid_utf8(std::string_view bytes);
void replace_invalid_utf8_to(std::string& out, std::string_view bytes);

}  // namespace kelvora::base
