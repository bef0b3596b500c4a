#pragma once

// The JSON writer in its plainest form, one append per piece, kept as the yardstick
// for the real one: whatever the real writer gains in speed, pages must receive the
// same bytes, so tests compare the two on every value they can make.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"

namespace kelvora::testing {

inline void plain_quote_to(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

inline void plain_write_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  (void)ec;
  std::string text(buffer, end);
  // JavaScript writes the exponent without zero padding: 1e-7, not 1e-07.
  const std::size_t e = text.find('e');
  if (e != std::string::npos) {
    std::size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  out += text;
}

inline void plain_write_to(std::string& out, const base::json::Value& value) {
  using base::json::Kind;
  switch (value.kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      return;
    case Kind::kUnsigned:
      out += std::to_string(value.as_unsigned());
      return;
    case Kind::kSigned:
      out += std::to_string(value.as_signed());
      return;
    case Kind::kDouble:
      plain_write_double(out, value.as_double());
      return;
    case Kind::kString:
      plain_quote_to(out, value.as_string());
      return;
    case Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        plain_write_to(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        plain_quote_to(out, member.key);
        out.push_back(':');
        plain_write_to(out, member.value);
      }
      out.push_back('}');
      return;
    }
  }
}

inline std::string plain_write(const base::json::Value& value) {
  std::string out;
  plain_write_to(out, value);
  return out;
}

}  // namespace kelvora::testing
