#pragma once

#include <cstddef>
#include <string_view>

namespace kelvora::base::ascii {

// ASCII-only character classes and case folding: protocol names, header names and
// host labels are compared this way, never with the C locale's idea of a letter.

template <class C>
constexpr bool is_upper(C c) noexcept {
  return c >= C('A') && c <= C('Z');
}

template <class C>
constexpr bool is_lower(C c) noexcept {
  return c >= C('a') && c <= C('z');
}

template <class C>
constexpr bool is_alpha(C c) noexcept {
  return is_upper(c) || is_lower(c);
}

template <class C>
constexpr bool is_digit(C c) noexcept {
  return c >= C('0') && c <= C('9');
}

template <class C>
constexpr C to_lower(C c) noexcept {
  return is_upper(c) ? static_cast<C>(c + (C('a') - C('A'))) : c;
}

template <class C>
constexpr C to_upper(C c) noexcept {
  return is_lower(c) ? static_cast<C>(c - (C('a') - C('A'))) : c;
}

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

}  // namespace kelvora::base::ascii
