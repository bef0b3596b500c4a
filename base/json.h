#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace kelvora::base::json {

class Value;
struct Member;

using Array = std::vector<Value>;
// Members keep their order; a key given twice keeps both entries.
using Object = std::vector<Member>;

enum class Kind : std::uint8_t { kNull, kBool, kUnsigned, kSigned, kDouble, kString, kArray, kObject };

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kMaxDepth = 128;

// One JSON value. Integers keep their exact 64-bit value: non-negative ones are
// `Unsigned`, negative ones `Signed`; anything with a fraction or an exponent, or
// outside the 64-bit range, is a `Double`.
class Value {
 public:
  // The non-template constructors are defined after Member, which the variant needs
  // complete (clang instantiates it at an in-class definition).
  Value() noexcept;
  Value(std::nullptr_t) noexcept;  // NOLINT(google-explicit-constructor)
  Value(bool b) noexcept;          // NOLINT(google-explicit-constructor)
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I n) noexcept;  // NOLINT(google-explicit-constructor)
  Value(double d) noexcept;         // NOLINT(google-explicit-constructor)
  Value(std::string s) noexcept;    // NOLINT(google-explicit-constructor)
  Value(std::string_view s);        // NOLINT(google-explicit-constructor)
  Value(const char* s);             // NOLINT(google-explicit-constructor)
  Value(Array a) noexcept;   // NOLINT(google-explicit-constructor)
  Value(Object o) noexcept;  // NOLINT(google-explicit-constructor)

  static Value array(std::initializer_list<Value> items = {});
  static Value object();

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::kNull; }
  bool is_bool() const noexcept { return kind() == Kind::kBool; }
  bool is_number() const noexcept {
    return kind() == Kind::kUnsigned || kind() == Kind::kSigned || kind() == Kind::kDouble;
  }
  bool is_string() const noexcept { return kind() == Kind::kString; }
  bool is_array() const noexcept { return kind() == Kind::kArray; }
  bool is_object() const noexcept { return kind() == Kind::kObject; }

  // Accessors for a value of the matching kind; calling one on another kind is a
  // programming error (it throws std::bad_variant_access).
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  // Any number as a double (integers may round).
  double number() const noexcept;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The member named `key` of an object, the later one when the key is given twice
  // (as a browser's JSON.parse keeps it); null when absent or not an object.
  const Value* find(std::string_view key) const noexcept;
  Value* find(std::string_view key) noexcept;
  // Sets member `key` of an object (turning a null into an object first): replaces
  // the value of the entry lookup would find, or appends a new entry.
  Value& set(std::string_view key, Value value);
  // Appends to an array (turning a null into an array first).
  Value& push_back(Value value);

  // Offset one past the last byte of this value in the text it was read from;
  // 0 for values built in code.
  std::size_t end() const noexcept { return end_; }
  void set_end(std::size_t end) noexcept { end_ = end; }

  // Structural equality; source positions are not compared, numbers compare by kind
  // and value, objects by their entries in order.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
  std::size_t end_ = 0;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() noexcept = default;
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
Value::Value(I n) noexcept {
  if constexpr (std::is_signed_v<I>) {
    if (n < 0) {
      data_ = static_cast<std::int64_t>(n);
      return;
    }
  }
  data_ = static_cast<std::uint64_t>(n);
}
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : data_(b) {}
inline Value::Value(double d) noexcept : data_(d) {}
inline Value::Value(std::string s) noexcept : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) noexcept : data_(std::move(a)) {}
inline Value::Value(Object o) noexcept : data_(std::move(o)) {}
inline Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }
inline Value Value::object() { return Value(Object{}); }

// A position in a text: 1-based line, column counting bytes on that line.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// The position reached after consuming the first `consumed` bytes of `text`.
Position position_after(std::string_view text, std::size_t consumed) noexcept;
// " at line <n> column <m>" for that position.
std::string position_suffix(std::string_view text, std::size_t consumed);

// Reads one JSON text (RFC 8259, UTF-8 validated, nesting up to kMaxDepth). The
// error text names the problem and ends with " at line <n> column <m>".
Result<Value> parse(std::string_view text);

// Compact JSON text that JSON.parse reads back to the same value. Doubles are
// written in the shortest form that reads back to the same double; NaN and
// infinities, which JSON cannot carry, are written as null (as JSON.stringify does).
std::string write(const Value& value);
void write_to(std::string& out, const Value& value);
// A JSON string literal for `text`, escaped as JSON.stringify does.
std::string quote(std::string_view text);
void quote_to(std::string& out, std::string_view text);

}  // namespace kelvora::base::json
