#include "platform/gtk/gtk_stream.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kelvora::platform::gtk {

base::Result<void> read_stream_part(GInputStream* stream, std::size_t most,
                                    std::vector<std::uint8_t>& out) {
  // Straight into the vector, in chunks that grow with it: a body of hundreds of
  // megabytes is not copied chunk by chunk through a small buffer.
  constexpr std::size_t kFirstChunk = 16384;
  constexpr std::size_t kLargestChunk = std::size_t{8} << 20;
  // Until then a small body, most of them a few bytes, is read through the stack,
  // so that it costs neither a zeroed chunk nor a chunk-sized allocation.
  std::uint8_t small[kFirstChunk];
  std::size_t left = most;
  while (left > 0) {
    const std::size_t chunk = std::min({left, kLargestChunk, std::max(kFirstChunk, out.size())});
    const bool through_stack = out.size() < kFirstChunk && chunk <= kFirstChunk;
    const std::size_t at = out.size();
    if (!through_stack) out.resize(at + chunk);
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, through_stack ? small : out.data() + at, chunk,
                                         nullptr, &error);
    if (n < 0) {
      out.resize(at);
      std::string message = "failed to read the request body: ";
      message += error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return base::fail(std::move(message));
    }
    if (through_stack) {
      out.insert(out.end(), small, small + n);
    } else {
      out.resize(at + static_cast<std::size_t>(n));
    }
    if (n == 0) break;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

base::Result<std::vector<std::uint8_t>> read_stream(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  auto read = read_stream_part(stream, SIZE_MAX, body);
  if (!read) return std::unexpected(std::move(read.error()));
  return body;
}

}  // namespace kelvora::platform::gtk
