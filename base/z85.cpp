/*
 * Encodes binary data as Z85 text, one 32-bit group at a time, and refuses lengths that would need
 * padding.
 */
#include "base/z85.h"

#include <cstdint>

namespace kelvora::base {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

}  // namespace

Result<std::string> z85_encode(std::span<const unsigned char> bytes) {
  if (bytes.size() % 4 != 0) {
    return fail("Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4");
  }
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Widening before the shift keeps a high first byte from overflowing a signed int.
    std::uint32_t group = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char digits[5];
    // Division yields the lowest digit first, so the array is filled from the back. Five digits
    // suffice because 85^5 is 4437053125, just above 2^32.
    for (int d = 4; d >= 0; --d) {
      digits[d] = kAlphabet[group % 85];
      group /= 85;
    }
    out.append(digits, 5);
  }
  return out;
}

Result<std::string> z85_encode(std::string_view bytes) {
  return z85_encode(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace kelvora::base
