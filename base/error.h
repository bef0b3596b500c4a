#pragma once

#include <expected>
#include <string>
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

}  // namespace kelvora::base
