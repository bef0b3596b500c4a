#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kelvora::base::json {

// A member of a top-level object to read as bytes (see parse below).
struct ByteMember {
  std::string_view key;
  // The bytes of the last member named `key`, when it held a byte array.
  std::optional<std::vector<std::uint8_t>> bytes;
  // When set, the member is read in the object held by the top-level member of this
  // name instead of in the top-level object itself.
  std::string_view parent = {};
};

// Reads like parse(), except for the members named `byte_member.key` of a top-level
// object whose value is a byte array: a non-empty array of integers from 0 to 255,
// written without sign, fraction, exponent or leading zero. Those are left out of the
// value, and when the last member of that name is one, its elements are in
// `byte_member.bytes`, one byte each (a million of them take a megabyte, not a
// million values). Otherwise `bytes` is empty, as it is after an error.
Result<Value> parse(std::string_view text, ByteMember& byte_member);

}  // namespace kelvora::base::json
