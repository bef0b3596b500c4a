#pragma once

// The decoding layer itself (errors, the Decoder hook, decode and decode_text) and
// the decoders of scalars and containers. Records and tagged unions build on it.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace kelvora::base::json {

struct DecodeError {
  std::string message;
  // End offset (in the source text) of the value the error is about; 0 when the value
  // was not read from text.
  std::size_t offset = 0;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// What came, in the words of an "invalid type" message: `null`, `boolean `true``,
// `integer `5``, `floating point `1.5``, `string "abc"`, `sequence`, `map`.
std::string describe(const Value& value);

std::unexpected<DecodeError> invalid_type(const Value& value, std::string_view expected);
std::unexpected<DecodeError> invalid_value(const Value& value, std::string_view expected);
// The same naming the key it was given for: "invalid value: ... for `key`, expected ...".
std::unexpected<DecodeError> invalid_value_for(const Value& value, std::string_view key,
                                               std::string_view expected);
// "a number from <low> to <high>", the bounds written as short as they read.
std::string number_range(double low, double high);
std::unexpected<DecodeError> invalid_length(std::size_t length, std::string_view expected,
                                            std::size_t offset);
// "`a`, `b`" lists as the messages write them: "expected `a`" for one name,
// "expected one of `a`, `b`" for more, and `none` when there are no names.
std::string expected_names(const std::string_view* names, std::size_t count, std::string_view none);
std::unexpected<DecodeError> unknown_variant(std::string_view given, const std::string_view* names,
                                             std::size_t count, std::size_t offset);

// Specialise for a type to make it decodable: `static Decoded<T> decode(const Value&)`.
template <class T>
struct Decoder;

// Specialise to describe a record (see the comment at the top of this file).
template <class T>
struct Record;

// Specialise for a std::variant to decode it as a tagged union:
//   static constexpr std::string_view kName;       // for messages
//   static constexpr std::string_view kTag;        // "kind": internally tagged;
//                                                  // empty: externally tagged
//   static constexpr std::array<std::string_view, N> kVariants;  // in alternative order
template <class T>
struct Union;

// Specialise for a C++ enum read from a string:
//   static constexpr std::array<std::pair<std::string_view, E>, N> kNames;
template <class E>
struct EnumNames;

template <class T>
Decoded<T> decode_value(const Value& value) {
  return Decoder<T>::decode(value);
}

// Decodes a value in memory; the error is the message alone.
template <class T>
Result<T> decode(const Value& value) {
  auto decoded = Decoder<T>::decode(value);
  if (!decoded) return fail(std::move(decoded.error().message));
  return std::move(*decoded);
}

// Reads and decodes a text; errors end with the position of the offending value
// (" at line <n> column <m>").
template <class T>
Result<T> decode_text(std::string_view text) {
  auto value = KELVORA_TRY(parse(text));
  auto decoded = Decoder<T>::decode(value);
  if (!decoded) {
    return fail(decoded.error().message + position_suffix(text, decoded.error().offset));
  }
  return std::move(*decoded);
}

// Scalars.

template <>
struct Decoder<Value> {
  static Decoded<Value> decode(const Value& value) { return value; }
};

template <>
struct Decoder<bool> {
  static Decoded<bool> decode(const Value& value) {
    if (!value.is_bool()) return invalid_type(value, "a boolean");
    return value.as_bool();
  }
};

template <>
struct Decoder<std::string> {
  static Decoded<std::string> decode(const Value& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.as_string();
  }
};

template <>
struct Decoder<double> {
  static Decoded<double> decode(const Value& value) {
    if (!value.is_number()) return invalid_type(value, "f64");
    return value.number();
  }
};

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return s ? "i8" : "u8";
    case 2:
      return s ? "i16" : "u16";
    case 4:
      return s ? "i32" : "u32";
    default:
      return s ? "i64" : "u64";
  }
}

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Decoder<T> {
  static Decoded<T> decode(const Value& value) {
    constexpr std::string_view name = integer_name<T>();
    if (value.kind() == Kind::kUnsigned) {
      const std::uint64_t n = value.as_unsigned();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return invalid_value(value, name);
      }
      return static_cast<T>(n);
    }
    if (value.kind() == Kind::kSigned) {
      const std::int64_t n = value.as_signed();
      if constexpr (std::is_unsigned_v<T>) {
        return invalid_value(value, name);
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          return invalid_value(value, name);
        }
        return static_cast<T>(n);
      }
    }
    return invalid_type(value, name);
  }
};

template <class E>
requires std::is_enum_v<E>
struct Decoder<E> {
  static Decoded<E> decode(const Value& value) {
    constexpr auto& names = EnumNames<E>::kNames;
    if (!value.is_string()) return invalid_type(value, "a string");
    for (const auto& [name, e] : names) {
      if (value.as_string() == name) return e;
    }
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(names)>>> list{};
    for (std::size_t i = 0; i < list.size(); ++i) list[i] = names[i].first;
    return unknown_variant(value.as_string(), list.data(), list.size(), value.end());
  }
};

// Containers.

template <class T>
struct Decoder<std::optional<T>> {
  static Decoded<std::optional<T>> decode(const Value& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = KELVORA_TRY(Decoder<T>::decode(value));
    return std::optional<T>(std::move(inner));
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static Decoded<std::vector<T>> decode(const Value& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.as_array().size());
    for (const Value& item : value.as_array()) {
      auto decoded = KELVORA_TRY(Decoder<T>::decode(item));
      out.push_back(std::move(decoded));
    }
    return out;
  }
};

template <class T>
struct Decoder<std::map<std::string, T, std::less<>>> {
  using Map = std::map<std::string, T, std::less<>>;
  static Decoded<Map> decode(const Value& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    Map out;
    for (const Member& member : value.as_object()) {
      auto decoded = KELVORA_TRY(Decoder<T>::decode(member.value));
      out.insert_or_assign(member.key, std::move(decoded));  // a later key wins
    }
    return out;
  }
};

}  // namespace kelvora::base::json
