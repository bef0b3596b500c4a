// Parsing what serialisation wrote must give the same media type back, and serialising
// that again the same text: the transport relies on a stable essence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/media_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora::base;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = parse_media_type(input);
  if (!first) return 0;
  const std::string text = serialize_media_type(*first);
  const auto second = parse_media_type(text);
  if (!second || *second != *first) std::abort();
  if (serialize_media_type(*second) != text) std::abort();
  if (second->essence() != second->type + "/" + second->subtype) std::abort();
  return 0;
}
