#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/json.h"
#include "base/json_decode.h"

namespace kelvora::bridge {

// A refused option: the field it came under and the decoder's message.
struct OptionError {
  std::string_view field;
  std::string message;
};

// Reads a page's option object by the description of `Record<T>`: the fields in the
// order the record declares them (the first refused one is reported), the last member
// of a name counting as the page's JSON.parse would, null as left out, other members
// ignored. Anything but an object reads as an object without members.
template <class T>
std::expected<T, OptionError> read_options(const base::json::Value& object) {
  T out{};
  std::optional<OptionError> refused;
  std::apply(
      [&](const auto&... fields) {
        auto one = [&](const auto& field) {
          const base::json::Value* value = refused ? nullptr : object.find(field.name);
          if (value == nullptr) return;
          using M = std::remove_cvref_t<decltype(out.*(field.member))>;
          auto decoded = base::json::Decoder<M>::decode(*value);
          if (!decoded) {
            refused = OptionError{field.name, std::move(decoded.error().message)};
            return;
          }
          out.*(field.member) = std::move(*decoded);
        };
        (one(fields), ...);
      },
      base::json::Record<T>::kFields);
  if (refused) return std::unexpected(std::move(*refused));
  return out;
}

}  // namespace kelvora::bridge
