/*
 * Holds the out-of-line parts of the JSON value: member lookup and editing, equality, and turning
 * a byte offset into a line and column for error text. Const lookup, mutable lookup and member
 * replacement share one backward search, so they agree on which of several equal keys counts.
 * Equality recurses through array and object storage, while numbers take a separate path that
 * crosses kinds.
 */
#include "base/json.h"

#include <cmath>
#include <utility>

namespace kelvora::base::json {

double Value::number() const noexcept {
  switch (kind()) {
    case Kind::kUnsigned:
      return static_cast<double>(u_);
    case Kind::kSigned:
      return static_cast<double>(i_);
    case Kind::kDouble:
      return d_;
    default:
      return 0.0;
  }
}

const Value* Value::find(std::string_view key) const noexcept {
  if (kind_ != Kind::kObject) return nullptr;
  for (auto it = o_.rbegin(); it != o_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
  return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Value::set(std::string_view key, Value value) {
  if (is_null()) *this = Value(Object{});
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  // For a value neither null nor an object, find gave null and this throws
  // std::bad_variant_access, leaving the value unchanged.
  auto& object = as_object();
  object.push_back(Member{std::string(key), std::move(value)});
  // A later append may reallocate the vector and invalidate this reference.
  return object.back().value;
}

Value& Value::push_back(Value value) {
  if (is_null()) *this = Value(Array{});
  auto& array = as_array();
  array.push_back(std::move(value));
  return array.back();
}

namespace {

// Exact comparison of two numbers of any kinds, without rounding through double.
bool numbers_equal(const Value& a, const Value& b) noexcept {
  if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case Kind::kUnsigned:
        return a.as_unsigned() == b.as_unsigned();
      case Kind::kSigned:
        return a.as_signed() == b.as_signed();
      default:
        return a.as_double() == b.as_double();
    }
  }
  if (a.kind() != Kind::kDouble && b.kind() != Kind::kDouble) return false;  // u64 vs negative
  const Value& d = a.kind() == Kind::kDouble ? a : b;
  const Value& i = a.kind() == Kind::kDouble ? b : a;
  const double x = d.as_double();
  // NaN also leaves here, since it differs from itself; infinities pass and fail the range checks
  // below.
  if (x != std::trunc(x)) return false;
  if (i.kind() == Kind::kUnsigned) {
    // The bound is 2^64, exclusive, because casting an out-of-range double is undefined. Casting
    // the double keeps 9007199254740992.0 unequal to 9007199254740993, which would round to it as
    // a double.
    if (x < 0 || x >= 18446744073709551616.0) return false;
    return static_cast<std::uint64_t>(x) == i.as_unsigned();
  }
  if (x < -9223372036854775808.0 || x >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(x) == i.as_signed();
}

}  // namespace

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.is_number() && b.is_number()) return numbers_equal(a, b);
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.b_ == b.b_;
    case Kind::kString:
      return a.s_ == b.s_;
    case Kind::kArray:
      return a.a_ == b.a_;
    case Kind::kObject:
      return a.o_ == b.o_;
    default:
      return false;  // numbers are handled above
  }
}

Position position_after(std::string_view text, std::size_t consumed) noexcept {
  if (consumed > text.size()) consumed = text.size();
  Position position;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = consumed - line_start;
  return position;
}

std::string position_suffix(std::string_view text, std::size_t consumed) {
  const Position p = position_after(text, consumed);
  return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

}  // namespace kelvora::base::json
