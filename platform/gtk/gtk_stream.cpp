#include "platform/gtk/gtk_stream.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kelvora::platform::gtk {

base::Result<void> read_stream_part(GInputStream* stream, std::size_t most,
                                    std::vector<std::uint8_t>& out) {
  // Straight into the vector's spare room, each byte zeroed once. When the room is
  // used up, the next read goes through the stack first: at the end of the body it
  // returns nothing, so a body that filled its room exactly is not moved into a room
  // twice its size just to learn that it ended (for a body of megabytes that meant a
  // fresh allocation, copy and page faults on every request).
  constexpr std::size_t kProbe = 16384;
  std::uint8_t probe[kProbe];
  std::size_t filled = out.size();
  std::size_t left = most;
  const auto failed = [&](GError* error) {
    out.resize(filled);
    std::string message = "failed to read the request body: ";
    message += error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return base::fail(std::move(message));
  };
  while (left > 0) {
    if (filled == out.size() && out.size() < out.capacity()) {
      out.resize(out.size() + std::min(out.capacity() - out.size(), left));
    }
    GError* error = nullptr;
    if (filled == out.size()) {
      const gssize n = g_input_stream_read(stream, probe, std::min(left, kProbe), nullptr, &error);
      if (n < 0) return failed(error);
      if (n == 0) break;
      out.insert(out.end(), probe, probe + n);  // grows the room geometrically
      filled = out.size();
      left -= static_cast<std::size_t>(n);
      continue;
    }
    const gssize n = g_input_stream_read(stream, out.data() + filled,
                                         std::min(left, out.size() - filled), nullptr, &error);
    if (n < 0) return failed(error);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    left -= static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return {};
}

base::Result<std::vector<std::uint8_t>> read_stream(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  KELVORA_TRY(read_stream_part(stream, SIZE_MAX, body));
  return body;
}

}  // namespace kelvora::platform::gtk
