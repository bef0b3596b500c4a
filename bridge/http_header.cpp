#include "bridge/http_header.h"

#include "base/ascii.h"

namespace kelvora::bridge {

const std::string* find_header(const std::vector<platform::HttpHeader>& headers,
                               std::string_view name) {
  for (const platform::HttpHeader& header : headers) {
    if (base::ascii::equals_ignoring_case(header.name, name)) return &header.value;
  }
  return nullptr;
}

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

}  // namespace kelvora::bridge
