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
std::string expected_names(const std::string_view* names, std::size_t count,
                           std::string_view none);
std::unexpected<DecodeError> unknown_variant(std::string_view given,
                                             const std::string_view* names, std::size_t count,
                                             std::size_t offset);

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
  auto value = parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  auto decoded = Decoder<T>::decode(*value);
  if (!decoded) {
    return fail(decoded.error().message + position_suffix(text, decoded.error().offset));
  }
  return std::move(*decoded);
}

// ---- scalars ----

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
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Decoder<T> {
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

// ---- containers ----

template <class T>
struct Decoder<std::optional<T>> {
  static Decoded<std::optional<T>> decode(const Value& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = Decoder<T>::decode(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static Decoded<std::vector<T>> decode(const Value& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.as_array().size());
    for (const Value& item : value.as_array()) {
      auto decoded = Decoder<T>::decode(item);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      out.push_back(std::move(*decoded));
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
      auto decoded = Decoder<T>::decode(member.value);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      out.insert_or_assign(member.key, std::move(*decoded));  // a later key wins
    }
    return out;
  }
};

// ---- records ----

inline constexpr std::size_t kMaxAliases = 3;

// A number or an optional number: what `within` can bound.
template <class M>
concept Numeric = (std::is_arithmetic_v<M> && !std::is_same_v<M, bool>) || requires {
  typename M::value_type;
  requires std::is_same_v<M, std::optional<typename M::value_type>>;
  requires std::is_arithmetic_v<typename M::value_type>;
  requires !std::is_same_v<typename M::value_type, bool>;
};

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  bool is_required = false;
  std::array<std::string_view, kMaxAliases> aliases{};
  std::size_t alias_count = 0;
  // Both ends included; a number outside is refused naming the key it came under.
  bool is_ranged = false;
  double low = 0;
  double high = 0;

  constexpr Field required() const {
    Field f = *this;
    f.is_required = true;
    return f;
  }
  constexpr Field alias(std::string_view other) const {
    Field f = *this;
    f.aliases[f.alias_count++] = other;
    return f;
  }
  constexpr Field within(double from, double to) const requires Numeric<M> {
    Field f = *this;
    f.is_ranged = true;
    f.low = from;
    f.high = to;
    return f;
  }
  constexpr bool answers_to(std::string_view key) const {
    if (key == name) return true;
    for (std::size_t i = 0; i < alias_count; ++i) {
      if (key == aliases[i]) return true;
    }
    return false;
  }
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return Field<T, M>{name, member};
}

namespace detail {

template <class T>
concept HasDenyUnknown = requires { Record<T>::kDenyUnknown; };
template <class T>
concept HasExpecting = requires { Record<T>::kExpecting; };
template <class T>
concept HasCheck = requires(const T& record, const Value& object) {
  { Record<T>::check(record, object) } -> std::same_as<Decoded<void>>;
};

template <class T>
constexpr bool deny_unknown() {
  if constexpr (HasDenyUnknown<T>) {
    return Record<T>::kDenyUnknown;
  } else {
    return false;
  }
}

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Record<T>::kFields)>>;
}

template <class T>
std::string record_expecting() {
  if constexpr (HasExpecting<T>) {
    return std::string(Record<T>::kExpecting);
  } else {
    return "struct " + std::string(Record<T>::kName);
  }
}

// Every name a record answers to, each field's name followed by its aliases.
template <class T>
std::vector<std::string_view> accepted_keys() {
  std::vector<std::string_view> keys;
  std::apply(
      [&](const auto&... f) {
        ((keys.push_back(f.name),
          keys.insert(keys.end(), f.aliases.begin(), f.aliases.begin() + f.alias_count)),
         ...);
      },
      Record<T>::kFields);
  return keys;
}

// `key` is the name the value came under, which may be an alias.
template <class F, class Record>
Decoded<void> decode_field(const F& f, std::string_view key, const Value& value, Record& out) {
  using M = std::remove_cvref_t<decltype(out.*(f.member))>;
  auto decoded = Decoder<M>::decode(value);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (f.is_ranged && value.is_number()) {
    const double n = value.number();
    if (!(n >= f.low && n <= f.high)) {
      return invalid_value_for(value, key, number_range(f.low, f.high));
    }
  }
  out.*(f.member) = std::move(*decoded);
  return {};
}

// Calls fn(field) for the field at `index` of the tuple.
template <class R, class Tuple, class Fn, std::size_t... I>
R visit_field(const Tuple& fields, std::size_t index, Fn&& fn, std::index_sequence<I...>) {
  R result{};
  (void)((I == index ? (result = fn(std::get<I>(fields)), true) : false) || ...);
  return result;
}

template <class T>
Decoded<T> decode_record_object(const Value& value) {
  constexpr auto& fields = Record<T>::kFields;
  constexpr std::size_t n = field_count<T>();
  constexpr auto indices = std::make_index_sequence<n>();
  T out{};
  std::array<bool, n> seen{};
  for (const Member& member : value.as_object()) {
    std::size_t index = n;
    std::apply(
        [&](const auto&... f) {
          std::size_t i = 0;
          ((index == n && f.answers_to(member.key) ? (index = i, 0) : 0, ++i), ...);
        },
        fields);
    if (index == n) {
      if constexpr (deny_unknown<T>()) {
        const auto keys = accepted_keys<T>();
        return std::unexpected(DecodeError{
            "unknown field `" + member.key + "`, " +
                expected_names(keys.data(), keys.size(), "there are no fields"),
            member.value.end()});
      }
      continue;
    }
    if (seen[index]) {
      const std::string_view name =
          visit_field<std::string_view>(
              fields, index, [](const auto& f) { return f.name; }, indices);
      return std::unexpected(
          DecodeError{"duplicate field `" + std::string(name) + "`", member.value.end()});
    }
    seen[index] = true;
    auto ok = visit_field<Decoded<void>>(
        fields, index,
        [&](const auto& f) { return decode_field(f, member.key, member.value, out); }, indices);
    if (!ok) return std::unexpected(std::move(ok.error()));
  }
  std::optional<std::string_view> missing;
  std::apply(
      [&](const auto&... f) {
        std::size_t i = 0;
        ((!missing && f.is_required && !seen[i] ? (missing = f.name, 0) : 0, ++i), ...);
      },
      fields);
  if (missing) {
    return std::unexpected(
        DecodeError{"missing field `" + std::string(*missing) + "`", value.end()});
  }
  if constexpr (HasCheck<T>) {
    auto checked = Record<T>::check(out, value);
    if (!checked) return std::unexpected(std::move(checked.error()));
  }
  return out;
}

}  // namespace detail

// The member of a record's object that gave the field `name`, by its name or an
// alias; null when the object does not have it. For a record's `check` to point its
// messages at what was sent.
template <class T>
const Member* field_member(const Value& object, std::string_view name) {
  const Member* found = nullptr;
  std::apply(
      [&](const auto&... f) {
        auto look = [&](const auto& fd) {
          if (fd.name != name) return;
          for (const Member& member : object.as_object()) {
            if (fd.answers_to(member.key)) found = &member;
          }
        };
        (void)look;  // unused for a record without fields
        (look(f), ...);
      },
      Record<T>::kFields);
  return found;
}

template <class T>
  requires requires { Record<T>::kFields; }
struct Decoder<T> {
  static Decoded<T> decode(const Value& value) {
    if (!value.is_object()) return invalid_type(value, detail::record_expecting<T>());
    return detail::decode_record_object<T>(value);
  }
};

// ---- tagged unions ----

namespace detail {

template <class V, std::size_t I = 0>
Decoded<V> decode_alternative(std::size_t index, const Value& payload) {
  if constexpr (I < std::variant_size_v<V>) {
    if (index == I) {
      using Alt = std::variant_alternative_t<I, V>;
      if constexpr (std::is_same_v<Alt, std::monostate>) {
        return V(std::in_place_index<I>);
      } else {
        auto decoded = Decoder<Alt>::decode(payload);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        return V(std::in_place_index<I>, std::move(*decoded));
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
      auto index = detail::variant_index<V>(*tag);
      if (!index) return std::unexpected(std::move(index.error()));
      Value rest = Value::object();
      for (const Member& member : value.as_object()) {
        if (member.key != Union<V>::kTag) rest.as_object().push_back(member);
      }
      rest.set_end(value.end());
      return detail::decode_alternative<V>(*index, rest);
    } else {
      // Externally tagged: a single-key object {"name": payload}, or the bare name
      // of an alternative without data.
      if (value.is_string()) {
        auto index = detail::variant_index<V>(value);
        if (!index) return std::unexpected(std::move(index.error()));
        return detail::decode_alternative<V>(*index, Value());
      }
      if (!value.is_object()) return invalid_type(value, "enum " + std::string(Union<V>::kName));
      const Object& members = value.as_object();
      if (members.size() != 1) return invalid_value(value, "map with a single key");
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
