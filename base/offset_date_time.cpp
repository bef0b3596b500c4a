/*
 * Reads a date-time from left to right through one cursor and returns the UTC moment together with
 * the offset it was written with. Each part is range-checked as it is read, and the first mismatch
 * ends the parse with no result. The offset comes last and is subtracted once the local time is
 * complete.
 */
#include "base/offset_date_time.h"

#include <cstddef>

namespace kelvora::base {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const noexcept { return pos_ == text_.size(); }
  // The '\0' at the end matches none of the characters asked for here, so take() and the digit
  // loop stop there without a check of their own.
  char peek() const noexcept { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) noexcept {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  bool take_either(char a, char b) noexcept { return take(a) || take(b); }
  // Exactly `count` ASCII digits as a number.
  std::optional<int> digits(std::size_t count) noexcept {
    if (text_.size() - pos_ < count) return std::nullopt;
    int n = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    pos_ += count;
    return n;
  }
  // One to nine digits of a fraction of a second, as milliseconds (cut, not rounded).
  std::optional<int> fraction_ms() noexcept {
    int ms = 0;
    std::size_t count = 0;
    while (peek() >= '0' && peek() <= '9') {
      if (++count > 9) return std::nullopt;
      // Digits four to nine are checked and consumed but don't count: "1239" gives 123.
      if (count <= 3) ms = ms * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    // Pads short fractions to thousandths, so "5" becomes 500 and "05" becomes 50.
    for (; count < 3; ++count) ms *= 10;
    return ms;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<std::chrono::minutes> read_offset(Reader& in) {
  if (in.take_either('Z', 'z')) return std::chrono::minutes(0);
  int sign = 0;
  if (in.take('+')) {
    sign = 1;
  } else if (in.take('-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  auto hours = in.digits(2);
  if (!hours || *hours > 23) return std::nullopt;
  int minutes = 0;
  // An offset may stop after the hours, but a ":" must be followed by two digits.
  if (!in.at_end()) {
    (void)in.take(':');
    auto m = in.digits(2);
    if (!m) return std::nullopt;
    minutes = *m;
  }
  if (minutes > 59) return std::nullopt;
  // The sign covers hours and minutes together: "-03:30" is -210 minutes, not -150.
  return std::chrono::minutes(sign * (*hours * 60 + minutes));
}

}  // namespace

std::optional<OffsetDateTime> parse_offset_date_time(std::string_view text) {
  using namespace std::chrono;
  Reader in(text);
  auto y = in.digits(4);
  if (!y || !in.take('-')) return std::nullopt;
  auto mo = in.digits(2);
  if (!mo || !in.take('-')) return std::nullopt;
  auto d = in.digits(2);
  if (!d || !in.take_either('T', 't')) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // Must come before the conversion to days, which would carry 30 February over into March instead
  // of failing.
  if (!date.ok()) return std::nullopt;

  auto h = in.digits(2);
  if (!h || *h > 23 || !in.take(':')) return std::nullopt;
  auto mi = in.digits(2);
  if (!mi || *mi > 59) return std::nullopt;
  int s = 0;
  int ms = 0;
  if (in.take(':')) {
    auto sec = in.digits(2);
    // 60 is refused, so a leap second is not accepted.
    if (!sec || *sec > 59) return std::nullopt;
    s = *sec;
    if (in.take_either('.', ',')) {
      auto fraction = in.fraction_ms();
      if (!fraction) return std::nullopt;
      ms = *fraction;
    }
  }
  auto offset = read_offset(in);
  if (!offset || !in.at_end()) return std::nullopt;

  const sys_time<milliseconds> local =
      sys_days(date) + hours(*h) + minutes(*mi) + seconds(s) + milliseconds(ms);
  // Local time is ahead of UTC when the offset is positive: 00:30 at +01:00 is 23:30 UTC on the
  // day before.
  return OffsetDateTime{local - *offset, *offset};
}

}  // namespace kelvora::base
