// Reads any bytes as JSON; whatever is accepted must write back to text that reads
// to the same value, and writing that value again must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora::base::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse(text);
  if (!value) {
    if (value.error().message.find(" at line ") == std::string_view::npos) std::abort();
    return 0;
  }
  const std::string written = write(*value);
  auto again = parse(written);
  if (!again || !(*again == *value)) std::abort();
  if (write(*again) != written) std::abort();
  return 0;
}
