/*
 * Turns a JSON value into one alternative of a std::variant. The decoder settles the tagging form
 * at compile time, looks the name up in kVariants to get an index, then has the alternative at
 * that index decode its payload. A name's position in kVariants is therefore its link to the
 * variant's type list.
 */
#pragma once

// Tagged unions: a std::variant read from JSON, internally or externally tagged, as
// its `Union<V>` specialisation says (see base/json_decode.h).

#include "base/json_decoder.h"

namespace kelvora::base::json {

namespace detail {

// Turns the run-time index into a compile-time one by recursion: with index 1, I = 0 does not
// match and I = 1 builds the value. Building by index rather than type keeps variants with
// repeated types unambiguous.
template <class V, std::size_t I = 0>
Decoded<V> decode_alternative(std::size_t index, const Value& payload) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) {
      using Alt = std::variant_alternative_t<I, V>;
      // An alternative without data ignores its payload, whatever it holds.
      if constexpr (std::is_same_v<Alt, std::monostate>) {
        return V(std::in_place_index<I>);
      } else {
        auto decoded = KELVORA_TRY(Decoder<Alt>::decode(payload));
        return V(std::in_place_index<I>, std::move(decoded));
      }
    }
    return decode_alternative<V, I + 1>(index, payload);
  } else {
    return invalid_type(payload, "a variant");  // not reached: index is always valid
  }
}

template <class V>
Decoded<std::size_t> variant_index(const Value& tag) {
  constexpr auto& names = Union<V>::kVariants;
  // Checks the count only; names listed in a different order from the alternatives would still
  // compile.
  static_assert(names.size() == std::variant_size_v<V>);
  if (!tag.is_string()) return invalid_type(tag, "variant identifier");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (tag.as_string() == names[i]) return i;
  }
  return unknown_variant(tag.as_string(), names.data(), names.size(), tag.end());
}

}  // namespace detail

template <class... Ts>
requires requires { Union<std::variant<Ts...>>::kVariants; }
struct Decoder<std::variant<Ts...>> {
  using V = std::variant<Ts...>;
  static Decoded<V> decode(const Value& value) {
    if constexpr (!Union<V>::kTag.empty()) {
      // Internally tagged: the tag member picks the alternative, which reads the
      // other members.
      if (!value.is_object()) {
        return invalid_type(value, "internally tagged enum " + std::string(Union<V>::kName));
      }
      const Value* tag = value.find(Union<V>::kTag);
      if (tag == nullptr) {
        return std::unexpected(
            DecodeError{"missing field `" + std::string(Union<V>::kTag) + "`", value.end()});
      }
      auto index = KELVORA_TRY(detail::variant_index<V>(*tag));
      Value rest = Value::object();
      for (const Member& member : value.as_object()) {
        // Drops every member with the tag's key, duplicates included, and keeps the others in
        // order.
        if (member.key != Union<V>::kTag) rest.as_object().push_back(member);
      }
      rest.set_end(value.end());
      return detail::decode_alternative<V>(index, rest);
    } else {
      // Externally tagged: a single-key object {"name": payload}, or the bare name
      // of an alternative without data.
      if (value.is_string()) {
        auto index = KELVORA_TRY(detail::variant_index<V>(value));
        return detail::decode_alternative<V>(index, Value());
      }
      if (!value.is_object()) return invalid_type(value, "enum " + std::string(Union<V>::kName));
      const Object& members = value.as_object();
      if (members.size() != 1) return invalid_value(value, "map with a single key");
      // The key is wrapped in a temporary Value that was not read from the input, so an error gets
      // its offset from the member's value instead.
      auto index = detail::variant_index<V>(Value(members[0].key));
      if (!index) {
        index.error().offset = members[0].value.end();
        return std::unexpected(std::move(index.error()));
      }
      return detail::decode_alternative<V>(*index, members[0].value);
    }
  }
};

}  // namespace kelvora::base::json
