#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora::base {

// The percent-encode sets of the WHATWG URL Standard, each a superset of the one
// before it (except that the query and fragment sets branch off the C0 control set).
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

// Whether the byte `c` is percent-encoded under `set`. Bytes from 0x80 up are in
// every set, so encoding the UTF-8 bytes of a text one by one gives the standard's
// result for its code points.
bool in_encode_set(unsigned char c, EncodeSet set) noexcept;

// Appends `text` (UTF-8) to `out` with every byte of `set` written as %XX (upper-case
// hex). With `space_as_plus`, U+0020 becomes "+" (application/x-www-form-urlencoded).
void percent_encode_to(std::string& out, std::string_view text, EncodeSet set,
                       bool space_as_plus = false);
std::string percent_encode(std::string_view text, EncodeSet set, bool space_as_plus = false);

// Replaces each "%" followed by two hex digits with that byte; any other "%" stays.
std::string percent_decode(std::string_view input);

// Percent-decodes and reads the bytes as UTF-8, replacing ill-formed sequences with
// U+FFFD, so the result is always valid UTF-8.
std::string percent_decode_text(std::string_view input);

}  // namespace kelvora::base
