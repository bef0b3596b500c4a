#pragma once

// What the JSON reader and writer share; not for use elsewhere.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvora::base::json {

constexpr std::uint64_t kWordOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kWordHigh = 0x8080808080808080ULL;

// Eight bytes at a time: the high bit of each byte that is a quote, a backslash or a
// control character (a byte from 0x80 up may set it too, so callers that care about
// those bytes test the word's own high bits as well).
inline std::uint64_t word_specials(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kWordOnes * '"');
  const std::uint64_t slash = w ^ (kWordOnes * '\\');
  const std::uint64_t has_quote = (quote - kWordOnes) & ~quote;
  const std::uint64_t has_slash = (slash - kWordOnes) & ~slash;
  const std::uint64_t has_control = (w - kWordOnes * 0x20) & ~w;
  return (has_quote | has_slash | has_control) & kWordHigh;
}

// For each byte, 0 when it goes out as it is, else the letter of its escape
// (`u` for \u00XX).
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 'u';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  return table;
}();

}  // namespace kelvora::base::json
