#include "src/bundle_record.h"

#include <algorithm>
#include <cstddef>

namespace kelvora::shell {

namespace {

constexpr std::size_t kRecordSize = 16;

// Sixteen bytes of its own section, NUL-padded. The packaging step replaces the
// section's contents in the built program (objcopy --update-section); volatile keeps
// the compiler from folding the built-in value into the code that reads it.
[[gnu::section(".kelvora_bundle"), gnu::used]] const volatile char kRecord[kRecordSize] = "app";

}  // namespace

std::string bundle_type_from_record(std::string_view record) {
  record = record.substr(0, record.find('\0'));
  const bool known = std::ranges::find(kPackageFormats, record) != std::end(kPackageFormats);
  return known ? std::string(record) : std::string("app");
}

std::string recorded_bundle_type() {
  char text[kRecordSize];
  for (std::size_t i = 0; i < kRecordSize; ++i) text[i] = kRecord[i];
  return bundle_type_from_record(std::string_view(text, kRecordSize));
}

}  // namespace kelvora::shell
