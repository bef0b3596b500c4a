/*
 * Small stateless checks and lookups for header text, which report a miss or bad input through
 * null, false or nullopt rather than an error message.
 */
#include "bridge/http_header.h"

#include <charconv>

#include "base/ascii.h"

namespace kelvora::bridge {

// The pointer refers into `headers`, so it is good only while that vector is unchanged.
const std::string* find_header(const std::vector<platform::HttpHeader>& headers,
                               std::string_view name) {
  for (const platform::HttpHeader& header : headers) {
    if (base::ascii::equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

// An empty value passes, whereas is_header_name refuses an empty name.
bool is_visible_text(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
  }
  return true;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (base::ascii::is_alpha(c) || base::ascii::is_digit(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  // Only one sign is dropped: "+7" gives 7, but "++7" and "-7" fail the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (!base::ascii::is_digit(c)) return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Catches overflow: 4294967295 is accepted, 4294967296 is not.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace kelvora::bridge
