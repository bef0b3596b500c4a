/*
 * Parses media types into lower-case names and UTF-8 values, and writes them back as text. Both
 * parsing entry points first turn their input into code points, one by strict UTF-8 and one byte
 * by byte, then share a single parser that walks a cursor from type to subtype to parameters. A
 * bad type or subtype fails the whole parse, while a bad parameter is dropped and parsing goes on.
 */
#include "base/media_type.h"

#include <cstdint>
#include <optional>

#include "base/ascii.h"

namespace kelvora::base {
namespace {

using CodePoints = std::u32string;

bool is_http_whitespace(char32_t c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }

bool is_token(char32_t c) {
  if (ascii::is_alpha(c) || ascii::is_digit(c)) return true;
  return std::u32string_view(U"!#$%&'*+-.^_`|~").find(c) != std::u32string_view::npos;
}

// Code points above U+00FF are refused, so a parameter whose value holds one is dropped even
// though the text was valid UTF-8.
bool is_quoted_string_token(char32_t c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E) || (c >= 0x80 && c <= 0xFF);
}

bool all_token(std::u32string_view s) {
  for (const char32_t c : s) {
    if (!is_token(c)) return false;
  }
  return true;
}

// Strict UTF-8 to code points: overlong forms, surrogates and values above U+10FFFF fail.
std::optional<CodePoints> decode_utf8(std::string_view text) {
  CodePoints out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    std::size_t length;
    char32_t c;
    // The smallest value that needs this length. The bytes C0 80 decode to 0, below the minimum of
    // 0x80, and are rejected as overlong.
    char32_t min;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1Fu, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0Fu, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07u, min = 0x10000;
    } else {
      return std::nullopt;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // fails without reading past it.
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3Fu);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out += c;
    i += length;
  }
  return out;
}

void append_utf8(std::string& out, std::u32string_view s) {
  for (const char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  append_utf8(out, s);
  return out;
}

// Names are tokens (ASCII), so an ASCII lower-casing is all the standard asks for.
CodePoints ascii_lower(std::u32string_view s) {
  CodePoints out(s);
  for (char32_t& c : out) {
    c = ascii::to_lower(c);
  }
  return out;
}

std::u32string_view trim_trailing_whitespace(std::u32string_view s) {
  while (!s.empty() && is_http_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// A cursor over the input, after the standard's "position variable".
class Cursor {
 public:
  explicit Cursor(std::u32string_view input) : input_(input) {}

  bool at_end() const { return position_ >= input_.size(); }
  // Doesn't check the range: callers test at_end() first.
  char32_t current() const { return input_[position_]; }
  void advance() { ++position_; }

  template <class Predicate>
  std::u32string_view collect(Predicate keep) {
    const std::size_t start = position_;
    while (!at_end() && keep(current())) advance();
    return input_.substr(start, position_ - start);
  }
  // The default `b` lies above U+10FFFF, so it matches no code point and the call stops at `a`
  // alone. The stop character itself is not consumed.
  std::u32string_view collect_until(char32_t a, char32_t b = 0xFFFFFFFF) {
    return collect([&](char32_t c) { return c != a && c != b; });
  }

  // "Collect an HTTP quoted string" with the extract-value flag set; the cursor is on
  // the opening quote.
  CodePoints collect_quoted_value() {
    CodePoints value;
    advance();
    for (;;) {
      // Each round copies a plain stretch, then handles the character that ended it. The input
      // "a\"b" with its outer quotes gives a"b: the backslash is dropped and the next character is
      // taken as it is. A missing closing quote is no error; the value then runs to the end.
      value += collect_until('"', '\\');
      if (at_end()) break;
      const char32_t quote_or_backslash = current();
      advance();
      if (quote_or_backslash == '\\') {
        if (at_end()) {
          // A backslash with nothing after it stands for itself.
          value += U'\\';
          break;
        }
        value += current();
        advance();
      } else {
        break;
      }
    }
    return value;
  }

 private:
  std::u32string_view input_;
  std::size_t position_ = 0;
};

Result<MediaType> parse_code_points(std::u32string_view input) {
  while (!input.empty() && is_http_whitespace(input.front())) input.remove_prefix(1);
  input = trim_trailing_whitespace(input);

  Cursor cursor(input);
  const auto type = cursor.collect_until('/');
  // The type isn't trimmed, so "text /html" fails here. An input without "/" is collected whole
  // and gets past this test if it is a token, to fail on the missing subtype.
  if (type.empty() || !all_token(type)) return fail("invalid media type: bad type");
  if (cursor.at_end()) return fail("invalid media type: missing subtype");
  cursor.advance();
  // Space before the ";" is allowed, as in "text/html ;charset=utf-8".
  const auto subtype = trim_trailing_whitespace(cursor.collect_until(';'));
  if (subtype.empty() || !all_token(subtype)) return fail("invalid media type: bad subtype");

  MediaType result{to_utf8(ascii_lower(type)), to_utf8(ascii_lower(subtype)), {}};
  // At the top of each round the cursor is on a ";" or at the end, and every path that continues
  // must leave it so.
  while (!cursor.at_end()) {
    cursor.advance();  // the ';'
    cursor.collect(is_http_whitespace);
    const CodePoints name = ascii_lower(cursor.collect_until(';', '='));
    if (!cursor.at_end()) {
      // A name without "=" is skipped. The ";" is left in place for the next round to consume.
      if (cursor.current() == ';') continue;
      cursor.advance();  // the '='
    }
    if (cursor.at_end()) break;

    CodePoints value;
    if (cursor.current() == '"') {
      value = cursor.collect_quoted_value();
      // Whatever stands between the closing quote and the next ";" is thrown away.
      cursor.collect_until(';');
    } else {
      value = trim_trailing_whitespace(cursor.collect_until(';'));
      // An empty value is dropped only when unquoted: x= adds nothing, but x="" is kept with an
      // empty value.
      if (value.empty()) continue;
    }

    bool value_ok = true;
    for (const char32_t c : value) value_ok = value_ok && is_quoted_string_token(c);
    std::string utf8_name = to_utf8(name);
    // The first of several equal names wins, so "a/b;x=1;x=2" keeps 1. The names were lower-cased
    // before, which makes "X" and "x" equal here.
    if (!name.empty() && all_token(name) && value_ok && !result.parameter(utf8_name)) {
      result.parameters.push_back({std::move(utf8_name), to_utf8(value)});
    }
  }
  return result;
}

}  // namespace

const std::string* MediaType::parameter(std::string_view name) const noexcept {
  for (const auto& p : parameters) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

Result<MediaType> parse_media_type(std::string_view text) {
  const auto decoded = decode_utf8(text);
  if (!decoded) return fail("invalid media type: not valid UTF-8");
  return parse_code_points(*decoded);
}

Result<MediaType> parse_media_type_header(std::string_view bytes) {
  CodePoints decoded;
  decoded.reserve(bytes.size());
  // Each byte becomes the code point of the same number, so no input fails for its encoding. The
  // cast keeps bytes from 0x80 up from turning negative where char is signed. The byte E9 becomes
  // U+00E9 and is stored as the two bytes C3 A9.
  for (const char byte : bytes) decoded += static_cast<unsigned char>(byte);
  return parse_code_points(decoded);
}

std::string serialize_media_type(const MediaType& media_type) {
  std::string out = media_type.essence();
  for (const auto& [name, value] : media_type.parameters) {
    out += ';';
    out += name;
    out += '=';
    bool plain = !value.empty();
    // Tested byte by byte: the bytes of a non-ASCII character are not token characters, so such a
    // value is quoted.
    for (const char c : value) plain = plain && is_token(static_cast<unsigned char>(c));
    if (plain) {
      out += value;
      continue;
    }
    out += '"';
    for (const char c : value) {
      // Undoes what the quoted-value reader does, so that a quote or backslash in the value comes
      // back as itself.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace kelvora::base
