// Parsing what serialisation wrote must give the same media type back, and serialising
// that again the same text: the transport relies on a stable essence. The input is
// tried both as UTF-8 text and as raw header bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/media_type.h"

namespace {

using kelvora::base::MediaType;

void check_round_trip(const MediaType& first) {
  using namespace kelvora::base;
  const std::string text = serialize_media_type(first);
  const auto second = parse_media_type(text);
  if (!second || *second != first) std::abort();
  if (serialize_media_type(*second) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora::base;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto as_text = parse_media_type(input)) check_round_trip(*as_text);
  const auto as_header = parse_media_type_header(input);
  if (as_header) check_round_trip(*as_header);
  // Valid UTF-8 without bytes above 0x7F reads the same either way.
  bool ascii = true;
  for (const char c : input) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii && as_header.has_value() != parse_media_type(input).has_value()) std::abort();
  return 0;
}
