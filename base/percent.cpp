/*
 * Percent-encodes bytes by looking them up in tables computed at compile time, and decodes them
 * again. The tables are built from one another by adding characters, so a change to one reaches
 * all that derive from it. Encoding and decoding work on bytes; only the text variant of decoding
 * looks at UTF-8 afterwards.
 */
#include "base/percent.h"

#include <array>
#include <cstddef>

#include "base/utf8.h"

namespace kelvora::base {
namespace {

using Table = std::array<bool, 128>;

// Takes the table by value, so the set it extends stays as it was. `extra` must be ASCII, as a
// table has 128 entries.
constexpr Table with(Table t, std::string_view extra) {
  for (char c : extra) t[static_cast<unsigned char>(c)] = true;
  return t;
}

constexpr Table c0_control_table() {
  Table t{};
  for (std::size_t i = 0; i < 0x20; ++i) t[i] = true;
  t[0x7F] = true;
  return t;
}

constexpr Table kC0 = c0_control_table();
constexpr Table kFragment = with(kC0, " \"<>`");
constexpr Table kQuery = with(kC0, " \"#<>");
constexpr Table kSpecialQuery = with(kQuery, "'");
constexpr Table kPath = with(kQuery, "?^`{}");
constexpr Table kUserinfo = with(kPath, "/:;=@[\\]|");
// "%" first appears in this set. The smaller ones leave an existing "%20" alone, while this one
// and the form set turn it into "%2520".
constexpr Table kComponent = with(kUserinfo, "$%&+,");
constexpr Table kForm = with(kComponent, "!'()~");

constexpr const Table& table_for(EncodeSet set) noexcept {
  switch (set) {
    case EncodeSet::C0Control:
      return kC0;
    case EncodeSet::Fragment:
      return kFragment;
    case EncodeSet::Query:
      return kQuery;
    case EncodeSet::SpecialQuery:
      return kSpecialQuery;
    case EncodeSet::Path:
      return kPath;
    case EncodeSet::Userinfo:
      return kUserinfo;
    case EncodeSet::Component:
      return kComponent;
    case EncodeSet::FormUrlencoded:
      return kForm;
  }
  return kForm;
}

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) noexcept {
  // The test for 0x80 comes first because the table ends at 0x7F.
  return c >= 0x80 || table_for(set)[c];
}

void percent_encode_to(std::string& out, std::string_view text, EncodeSet set, bool space_as_plus) {
  const Table& table = table_for(set);
  std::size_t run = 0;  // start of the pending stretch of bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 && !table[c]) continue;
    // Flushes the unchanged bytes before this one. For "a b" under the query set, "a" is copied
    // here, "%20" follows, and "b" is copied after the loop.
    out.append(text.substr(run, i - run));
    run = i + 1;
    if (c == ' ' && space_as_plus) {
      out += '+';
      continue;
    }
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  out.append(text.substr(run));
}

std::string percent_encode(std::string_view text, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(text.size());
  percent_encode_to(out, text, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    // Both digits must lie inside the input, so a "%" or "%4" at the end is copied as it stands.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
    }
    // Moves on by one byte only, so that a "%" right after this one is still tried: "%%41" gives
    // "%A". Decoded bytes are not read again, and "%2541" gives "%41".
    out += input[i];
    ++i;
  }
  return out;
}

std::string percent_decode_text(std::string_view input) {
  std::string bytes = percent_decode(input);
  // Checked after decoding because one character can span several escapes, as in "%C3%A9".
  if (is_valid_utf8(bytes)) return bytes;
  return replace_invalid_utf8(bytes);
}

}  // namespace kelvora::base
