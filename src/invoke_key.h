#pragma once

#include <string>

#include "base/error.h"
#include "base/random.h"

namespace kelvora::shell {

inline constexpr std::size_t kInvokeKeyLength = 20;

// The per-run key every command carries: 16 bytes from the secure random source
// written as 20 Z85 characters. `source` is replaceable to exercise failures.
base::Result<std::string> make_invoke_key(base::EntropySource source);
base::Result<std::string> make_invoke_key();

}  // namespace kelvora::shell
