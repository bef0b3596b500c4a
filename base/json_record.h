#pragma once

// Records: C++ structs read from JSON objects, described once per type by a
// `Record<T>` specialisation (see base/json_decode.h).

#include "base/json_decoder.h"

namespace kelvora::base::json {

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
concept HasDenyUnknown = requires {
  Record<T>::kDenyUnknown;
};
template <class T>
concept HasExpecting = requires {
  Record<T>::kExpecting;
};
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
  auto decoded = KELVORA_TRY(Decoder<M>::decode(value));
  if (f.is_ranged && value.is_number()) {
    const double n = value.number();
    if (!(n >= f.low && n <= f.high)) {
      return invalid_value_for(value, key, number_range(f.low, f.high));
    }
  }
  out.*(f.member) = std::move(decoded);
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
        return std::unexpected(
            DecodeError{"unknown field `" + member.key + "`, " +
                            expected_names(keys.data(), keys.size(), "there are no fields"),
                        member.value.end()});
      }
      continue;
    }
    if (seen[index]) {
      const std::string_view name = visit_field<std::string_view>(
          fields, index, [](const auto& f) { return f.name; }, indices);
      return std::unexpected(
          DecodeError{"duplicate field `" + std::string(name) + "`", member.value.end()});
    }
    seen[index] = true;
    KELVORA_TRY(visit_field<Decoded<void>>(
        fields, index,
        [&](const auto& f) { return decode_field(f, member.key, member.value, out); }, indices));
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
    KELVORA_TRY(Record<T>::check(out, value));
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

}  // namespace kelvora::base::json
