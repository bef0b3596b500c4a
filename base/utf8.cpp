/*
 * Checks and repairs UTF-8 with one shared decoder step that measures the sequence at a position.
 * The validator stops at the first ill-formed sequence, while the repair writes a replacement,
 * skips the bad bytes and goes on.
 */
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace kelvora::base {
namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of
// the maximal subpart that has to be replaced by one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) noexcept {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Only the second byte has narrowed limits: E0 and F0 exclude overlong forms, ED surrogates,
    // and F4 values above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if (b < lo || b > hi) {
      // The byte that breaks the sequence is not part of it: E2 82 41 gives bad = 2, and 41 is
      // then read as "A".
      bad = k;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void replace_invalid_utf8_to(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  // Only a starting size, as one bad byte grows to three.
  out.reserve(bytes.size());
  replace_invalid_utf8_to(out, bytes);
  return out;
}

}  // namespace kelvora::base
