#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"

namespace kelvora::base {

// Secure random data from the operating system (getentropy). A failure is reported,
// never papered over: callers decide whether it is fatal.
Result<std::vector<unsigned char>> random_bytes(std::size_t count);
Result<void> fill_random(std::span<unsigned char> out);
Result<std::uint32_t> random_u32();

// The entropy call, with getentropy's contract: fills at most 256 bytes, returns 0 or
// -1 with errno set. Replaceable so that chunking and failures can be exercised.
using EntropySource = int (*)(void* buffer, std::size_t length);
Result<void> fill_random_from(EntropySource source, std::span<unsigned char> out);

}  // namespace kelvora::base
