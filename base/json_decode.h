#pragma once

// Typed decoding of JSON values into C++ types. Every command reads its arguments and
// records through this layer, and its error texts reach the page, so they follow the
// wording developers know from common JSON tooling:
//
//   missing field `x`
//   unknown field `x`, expected one of `a`, `b`
//   duplicate field `x`
//   invalid type: integer `5`, expected a string
//   invalid value: integer `300`, expected u8
//   invalid value: integer `0` for `width`, expected a number from 1 to 32767
//   invalid length 2, expected 16 bytes
//   unknown variant `x`, expected one of `at`, `interval`, `every`
//
// A record is described once per type by specialising `Record<T>`:
//
//   template <> struct Record<Attachment> {
//     static constexpr std::string_view kName = "Attachment";
//     static constexpr bool kDenyUnknown = false;          // optional, default false
//     static constexpr auto kFields = std::make_tuple(
//         field("id", &Attachment::id).required(),
//         field("url", &Attachment::url).required().alias("href"),
//         field("size", &Attachment::size).within(0, 1e9));
//   };
//
// Fields that are not `required()` keep the value of a default-constructed record
// when absent; a number field bounded by `within(low, high)` refuses a number outside
// (both ends allowed), naming the key it came under. A record is read from a JSON
// object only; anything else, an array of its values included, is refused with
// "expected struct <kName>", or with the text of `kExpecting` when the record gives
// one. A record may also check the decoded whole (values that depend on each other):
//   static Decoded<void> check(const Attachment& a, const Value& object);

#include "base/json_decoder.h"  // IWYU pragma: export
#include "base/json_record.h"   // IWYU pragma: export
#include "base/json_union.h"    // IWYU pragma: export
