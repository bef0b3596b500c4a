/*
 * Gathers all the bytes of a GInputStream into one vector, blocking the caller on each read of up
 * to 16 KiB.
 */
#include "platform/gtk/gtk_stream.h"

#include <string>

namespace kelvora::platform::gtk {

base::Result<std::vector<std::uint8_t>> read_stream(GInputStream* stream) {
  std::vector<std::uint8_t> body;
  std::uint8_t chunk[16384];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, &error);
    if (n < 0) {
      std::string message = "failed to read the request body: ";
      message += error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return base::fail(std::move(message));
    }
    // Only zero marks the end; a read shorter than the chunk does not.
    if (n == 0) return body;
    body.insert(body.end(), chunk, chunk + n);
  }
}

}  // namespace kelvora::platform::gtk
