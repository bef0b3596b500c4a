#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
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

enum class Kind : std::uint8_t {
  kNull,
  kBool,
  kUnsigned,
  kSigned,
  kDouble,
  kString,
  kArray,
  kObject
};

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kMaxDepth = 128;

// One JSON value. Integers keep their exact 64-bit value: non-negative ones are
// `Unsigned`, negative ones `Signed`; anything with a fraction or an exponent, or
// outside the 64-bit range, is a `Double`.
class Value {
 public:
  // The constructors are defined after Member, which the storage needs complete.
  Value() noexcept;
  Value(std::nullptr_t) noexcept;  // NOLINT(google-explicit-constructor)
  Value(bool b) noexcept;          // NOLINT(google-explicit-constructor)
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) Value(I n)
  noexcept;                       // NOLINT(google-explicit-constructor)
  Value(double d) noexcept;       // NOLINT(google-explicit-constructor)
  Value(std::string s) noexcept;  // NOLINT(google-explicit-constructor)
  Value(std::string_view s);      // NOLINT(google-explicit-constructor)
  Value(const char* s);           // NOLINT(google-explicit-constructor)
  Value(Array a) noexcept;        // NOLINT(google-explicit-constructor)
  Value(Object o) noexcept;       // NOLINT(google-explicit-constructor)
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value array(std::initializer_list<Value> items = {});
  static Value object();

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::kNull; }
  bool is_bool() const noexcept { return kind_ == Kind::kBool; }
  bool is_number() const noexcept {
    return kind_ == Kind::kUnsigned || kind_ == Kind::kSigned || kind_ == Kind::kDouble;
  }
  bool is_string() const noexcept { return kind_ == Kind::kString; }
  bool is_array() const noexcept { return kind_ == Kind::kArray; }
  bool is_object() const noexcept { return kind_ == Kind::kObject; }

  // Accessors for a value of the matching kind; calling one on another kind is a
  // programming error (it throws std::bad_variant_access).
  bool as_bool() const { return expect(Kind::kBool).b_; }
  std::uint64_t as_unsigned() const { return expect(Kind::kUnsigned).u_; }
  std::int64_t as_signed() const { return expect(Kind::kSigned).i_; }
  double as_double() const { return expect(Kind::kDouble).d_; }
  // Any number as a double (integers may round).
  double number() const noexcept;
  const std::string& as_string() const { return expect(Kind::kString).s_; }
  std::string& as_string() { return expect(Kind::kString).s_; }
  const Array& as_array() const { return expect(Kind::kArray).a_; }
  Array& as_array() { return expect(Kind::kArray).a_; }
  const Object& as_object() const { return expect(Kind::kObject).o_; }
  Object& as_object() { return expect(Kind::kObject).o_; }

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

  // Structural equality; source positions are not compared, numbers compare by
  // value whatever their kinds, objects by their entries in order.
  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  // A tagged union rather than std::variant: moving and destroying values is the
  // reader's hot path, and a switch on the tag keeps it inline.
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double d_;
    std::string s_;
    Array a_;
    Object o_;
  };
  Kind kind_ = Kind::kNull;
  std::size_t end_ = 0;

  const Value& expect(Kind kind) const {
    if (kind_ != kind) throw std::bad_variant_access();
    return *this;
  }
  Value& expect(Kind kind) {
    if (kind_ != kind) throw std::bad_variant_access();
    return *this;
  }
  void destroy() noexcept;
  void copy_from(const Value& other);
  void move_from(Value&& other) noexcept;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() noexcept : u_(0) {}
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool> &&
         !std::is_same_v<I, char>) Value::Value(I n)
noexcept {
  if constexpr (std::is_signed_v<I>) {
    if (n < 0) {
      i_ = static_cast<std::int64_t>(n);
      kind_ = Kind::kSigned;
      return;
    }
  }
  u_ = static_cast<std::uint64_t>(n);
  kind_ = Kind::kUnsigned;
}
inline Value::Value(std::nullptr_t) noexcept : u_(0) {}
inline Value::Value(bool b) noexcept : b_(b), kind_(Kind::kBool) {}
inline Value::Value(double d) noexcept : d_(d), kind_(Kind::kDouble) {}
inline Value::Value(std::string s) noexcept : s_(std::move(s)), kind_(Kind::kString) {}
inline Value::Value(std::string_view s) : s_(s), kind_(Kind::kString) {}
inline Value::Value(const char* s) : s_(s), kind_(Kind::kString) {}
inline Value::Value(Array a) noexcept : a_(std::move(a)), kind_(Kind::kArray) {}
inline Value::Value(Object o) noexcept : o_(std::move(o)), kind_(Kind::kObject) {}
inline Value::Value(const Value& other) : kind_(Kind::kNull), end_(other.end_) { copy_from(other); }
inline Value::Value(Value&& other) noexcept : kind_(Kind::kNull), end_(other.end_) {
  move_from(std::move(other));
}
inline Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    destroy();
    move_from(std::move(copy));
    end_ = other.end_;
  }
  return *this;
}
inline Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    destroy();
    end_ = other.end_;
    move_from(std::move(other));
  }
  return *this;
}
inline Value::~Value() { destroy(); }

inline void Value::destroy() noexcept {
  switch (kind_) {
    case Kind::kString:
      s_.~basic_string();
      break;
    case Kind::kArray:
      a_.~Array();
      break;
    case Kind::kObject:
      o_.~Object();
      break;
    default:
      break;
  }
  kind_ = Kind::kNull;
}

inline void Value::move_from(Value&& other) noexcept {
  switch (other.kind_) {
    case Kind::kString:
      new (&s_) std::string(std::move(other.s_));
      break;
    case Kind::kArray:
      new (&a_) Array(std::move(other.a_));
      break;
    case Kind::kObject:
      new (&o_) Object(std::move(other.o_));
      break;
    default:
      u_ = other.u_;  // every scalar fits the 8 bytes copied here
      break;
  }
  kind_ = other.kind_;
}

inline void Value::copy_from(const Value& other) {
  switch (other.kind_) {
    case Kind::kString:
      new (&s_) std::string(other.s_);
      break;
    case Kind::kArray:
      new (&a_) Array(other.a_);
      break;
    case Kind::kObject:
      new (&o_) Object(other.o_);
      break;
    default:
      u_ = other.u_;
      break;
  }
  kind_ = other.kind_;
}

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
