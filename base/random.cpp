/*
 * Fills buffers with random bytes from an entropy source, in chunks the source accepts. The other
 * functions all end in fill_random_from, which stops at the first failing chunk.
 */
#include "base/random.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace kelvora::base {
namespace {

// getentropy refuses requests above this size.
constexpr std::size_t kMaxChunk = 256;

}  // namespace

Result<void> fill_random_from(EntropySource source, std::span<unsigned char> out) {
  while (!out.empty()) {
    // A request for 600 bytes becomes chunks of 256, 256 and 88; an empty span makes no call.
    const std::size_t chunk = std::min(out.size(), kMaxChunk);
    // Cleared first so that a source failing without setting errno is not reported with a stale
    // error.
    errno = 0;
    if (source(out.data(), chunk) != 0) {
      const int error = errno;
      return fail("secure random source failed: " + (error != 0
                                                         ? std::generic_category().message(error)
                                                         : std::string("unknown error")));
    }
    out = out.subspan(chunk);
  }
  return {};
}

Result<void> fill_random(std::span<unsigned char> out) {
  return fill_random_from(&::getentropy, out);
}

Result<std::vector<unsigned char>> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  KELVORA_TRY(fill_random(bytes));
  return bytes;
}

Result<std::uint32_t> random_u32() {
  unsigned char bytes[4];
  KELVORA_TRY(fill_random(bytes));
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace kelvora::base
