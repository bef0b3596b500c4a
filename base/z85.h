#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvora::base {

// Z85 (ZeroMQ RFC 32): each 4-byte group, read as a big-endian number, becomes five
// characters of an 85-character alphabet that is safe inside strings and source code.
// The input length must be a multiple of 4.
Result<std::string> z85_encode(std::span<const unsigned char> bytes);
Result<std::string> z85_encode(std::string_view bytes);

}  // namespace kelvora::base
