#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace kelvora::platform::gtk {

// Reads a stream to its end. A failed read is an error, never a shortened body.
base::Result<std::vector<std::uint8_t>> read_stream(GInputStream* stream);

}  // namespace kelvora::platform::gtk
