#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"

namespace kelvora::platform::gtk {

// Reads a stream to its end. A failed read is an error, never a shortened body.
base::Result<std::vector<std::uint8_t>> read_stream(GInputStream* stream);
// Reads up to `most` more bytes of a stream, appending them to `out`; fewer are read
// only at its end.
base::Result<void> read_stream_part(GInputStream* stream, std::size_t most,
                                    std::vector<std::uint8_t>& out);

}  // namespace kelvora::platform::gtk
