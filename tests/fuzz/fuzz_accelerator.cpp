// Accelerator strings from pages: parsing never fails on its own, and whatever it
// accepts reads back to the same shortcut from its canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using kelvora::bridge::modifier::kControl;
  auto parsed = kelvora::bridge::parse_accelerator(text, kControl);
  if (!parsed) {
    if (parsed.error().message.empty()) std::abort();
    return 0;
  }
  // The canonical text names "super" and "control" as their own tokens.
  std::string again = parsed->canonical_text();
  auto reparsed = kelvora::bridge::parse_accelerator(again, kControl);
  if (!reparsed || !(*reparsed == *parsed)) std::abort();
  return 0;
}
