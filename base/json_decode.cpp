/*
 * Builds the message texts and DecodeError values that typed decoders return when a JSON value
 * does not fit. The type and value errors join what describe() says came in with what was
 * expected, while the name lists come from expected_names. An error also carries an end offset,
 * which decode_text turns into a line and column. The makers return std::unexpected, so a decoder
 * can return their result directly as its own Decoded<T>.
 */
#include "base/json_decode.h"

#include <charconv>
#include <cmath>

namespace kelvora::base::json {

namespace {

// A double as messages show it: the shortest form, with ".0" when it reads as an
// integer, so that `1.0` is not mistaken for `1`.
std::string float_text(double d) {
  // NaN and infinities leave early because the ".0" step below would otherwise turn them into
  // texts like "inf.0".
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of room
  // and its error code can be ignored.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  (void)ec;
  std::string text(buffer, end);
  // 5.0 comes out as "5" and becomes "5.0", while 1.5 and 1e+300 already read as floating point
  // and stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::kUnsigned:
      return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Kind::kSigned:
      return "integer `" + std::to_string(value.as_signed()) + "`";
    case Kind::kDouble:
      return "floating point `" + float_text(value.as_double()) + "`";
    case Kind::kString:
      return "string " + quote(value.as_string());
    case Kind::kArray:
      return "sequence";
    case Kind::kObject:
      return "map";
  }
  // Reached only if the kind is none of the enumerators.
  return "value";
}

std::unexpected<DecodeError> invalid_type(const Value& value, std::string_view expected) {
  return std::unexpected(DecodeError{
      "invalid type: " + describe(value) + ", expected " + std::string(expected), value.end()});
}

std::unexpected<DecodeError> invalid_value(const Value& value, std::string_view expected) {
  return std::unexpected(DecodeError{
      "invalid value: " + describe(value) + ", expected " + std::string(expected), value.end()});
}

std::unexpected<DecodeError> invalid_value_for(const Value& value, std::string_view key,
                                               std::string_view expected) {
  return std::unexpected(DecodeError{"invalid value: " + describe(value) + " for `" +
                                         std::string(key) + "`, expected " + std::string(expected),
                                     value.end()});
}

std::string number_range(double low, double high) {
  auto text = [](double d) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    (void)ec;
    // No ".0" is added here, so bounds 1 and 32767 read "a number from 1 to 32767".
    return std::string(buffer, end);
  };
  return "a number from " + text(low) + " to " + text(high);
}

std::unexpected<DecodeError> invalid_length(std::size_t length, std::string_view expected,
                                            std::size_t offset) {
  return std::unexpected(DecodeError{
      "invalid length " + std::to_string(length) + ", expected " + std::string(expected), offset});
}

std::string expected_names(const std::string_view* names, std::size_t count,
                           std::string_view none) {
  // Returning here means names is not read when count is 0, so it may be null.
  if (count == 0) return std::string(none);
  std::string text = count == 1 ? "expected " : "expected one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return text;
}

std::unexpected<DecodeError> unknown_variant(std::string_view given, const std::string_view* names,
                                             std::size_t count, std::size_t offset) {
  return std::unexpected(DecodeError{"unknown variant `" + std::string(given) + "`, " +
                                         expected_names(names, count, "there are no variants"),
                                     offset});
}

}  // namespace kelvora::base::json
