// Reads any bytes as JSON; whatever is accepted must write back to text that reads
// to the same value, and writing that value again must give the same text. The
// writer must give the plain writer's bytes, for the value and for the input quoted
// as a string, whatever its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "tests/support/json_plain_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora::base::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string quoted;
  kelvora::testing::plain_quote_to(quoted, text);
  if (quote(text) != quoted) std::abort();
  auto value = parse(text);
  if (!value) {
    if (value.error().message.find(" at line ") == std::string_view::npos) std::abort();
    return 0;
  }
  const std::string written = write(*value);
  if (written != kelvora::testing::plain_write(*value)) std::abort();
  auto again = parse(written);
  if (!again || !(*again == *value)) std::abort();
  if (write(*again) != written) std::abort();
  return 0;
}
