#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace kelvora::base {

// The error of every fallible operation. Its text is what reaches the page or the
// developer, so it is written where the failure is understood.
struct [[nodiscard]] Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

namespace detail {

// The value KELVORA_TRY hands on: the expected's own, or nothing for Result<void>.
template <class T, class E>
T take_value(std::expected<T, E>&& result) {
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace detail

}  // namespace kelvora::base

// Evaluates `expr`, a std::expected; on failure returns its error from the calling
// function (whose result is any std::expected of that error type), otherwise gives
// its value, so a chain of fallible steps reads as straight-line code.
#define KELVORA_TRY(expr)                                                \
  __extension__({                                                        \
    auto kelvora_try_result_ = (expr);                                   \
    if (!kelvora_try_result_) {                                          \
      return std::unexpected(std::move(kelvora_try_result_.error()));    \
    }                                                                    \
    ::kelvora::base::detail::take_value(std::move(kelvora_try_result_)); \
  })
