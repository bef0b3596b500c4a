#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json.h"
#include "base/json_byte_member.h"
#include "base/json_text.h"

namespace kelvora::base::json {

namespace {

constexpr bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence starting at p (lead byte >= 0x80), or 0
// when it is malformed (overlong, surrogate, above U+10FFFF, truncated).
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  const auto avail = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i) { return i < avail && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 2) return 0;
    const unsigned char c1 = p[1];
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // UTF-16 surrogate
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 2) return 0;
    const unsigned char c1 = p[1];
    if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Does the word hold a quote, a backslash, a control character or a non-ASCII byte?
inline bool word_is_plain(std::uint64_t w) { return (word_specials(w) | (w & kWordHigh)) == 0; }

// The first byte at or after p that is a quote, a backslash, a control character or
// not ASCII, or `end`.
inline const unsigned char* skip_plain(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  // Signed compare: bytes 0x80 and up are negative, so "below 0x20" also catches them.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)), _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (!word_is_plain(w)) break;
    p += 8;
  }
  return p;
}

// The first byte at or after p that is not JSON whitespace, or `end`. Indented
// texts have long runs of it.
inline const unsigned char* skip_whitespace(const unsigned char* p, const unsigned char* end) {
  // Most runs are one byte (after a colon or a comma).
  if (p < end && is_ws(*p)) ++p;
  if (p >= end || !is_ws(*p)) return p;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ws =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, newline)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, ret), _mm_cmpeq_epi8(v, tab)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFFU;
    if (other != 0) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < end && is_ws(*p)) ++p;
  return p;
}

double strtod_c(const char* text, char** end) {
  // The process locale may use a decimal comma; numbers are always C-locale text.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, end, c_locale);
}

// The byte each one-letter escape stands for, else 0: the writer's letters read
// backwards, and `\/`, which is read but never written.
constexpr std::array<char, 256> kUnescapes = [] {
  std::array<char, 256> table{};
  for (std::size_t c = 0; c < kEscapes.size(); ++c) {
    const char letter = kEscapes[c];
    if (letter != 0 && letter != 'u')
      table[static_cast<unsigned char>(letter)] = static_cast<char>(c);
  }
  table['/'] = '/';
  return table;
}();

class Reader {
 public:
  explicit Reader(std::string_view text, ByteMember* byte_member = nullptr)
      : text_(text),
        begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        byte_member_(byte_member) {}

  Result<Value> run();

 private:
  std::unexpected<Error> error_at(const char* message, const unsigned char* at) const {
    // The position counts the offending byte as read, or everything at the end.
    const std::size_t consumed =
        at >= end_ ? text_.size() : static_cast<std::size_t>(at - begin_) + 1;
    return fail(std::string(message) + position_suffix(text_, consumed));
  }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  void skip_ws() {
    if (p_ < end_ && *p_ <= ' ') p_ = skip_whitespace(p_, end_);
  }

  // These read into `out`, which the caller has placed where the value belongs, so
  // that a value is not moved on its way into its container.
  Result<void> scalar(Value& out);
  Result<void> string(std::string& out);
  Result<void> number(Value& out);
  Result<void> escape(std::string& out);
  bool byte_array(std::vector<std::uint8_t>& out);

  std::string_view text_;
  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  ByteMember* byte_member_;
};

// Children of the open containers wait on these stacks, each read in its place,
// until their container closes; the container then takes them in one exactly sized
// allocation. The stacks keep their capacity between reads on the same thread.
struct Scratch {
  std::vector<Value> values;
  std::vector<Member> members;
};

// From this many elements on, an array that is alone on the scratch stack takes
// the stack's buffer instead of a copy.
constexpr std::size_t kStealAt = 1 << 14;
constexpr std::size_t kReserveFrom = 1 << 20;
constexpr std::size_t kReserveAtMost = 1 << 22;

Result<Value> Reader::run() {
  thread_local Scratch scratch;
  auto& values = scratch.values;
  auto& members = scratch.members;
  values.clear();
  members.clear();
  // A large text reserves room for as many values as it can hold (one per two bytes,
  // as in an array of digits) up front, so the stack never grows by copying itself;
  // pages that are never written cost nothing.
  if (text_.size() >= kReserveFrom) {
    values.reserve(std::min(text_.size() / 2 + 1, kReserveAtMost));
  }
  // Where an open container's own value goes: the root, or a place on the stack of
  // its parent's kind.
  enum class Place : std::uint8_t { kRoot, kValues, kMembers };
  struct Frame {
    bool is_array;
    Place place;
    std::size_t index;  // of its place on that stack
    std::size_t first;  // index of its first child on the stack of its own kind
  };
  std::vector<Frame> stack;
  Value root;
  // Whether the innermost open container is the object the byte member is read in:
  // the top-level object, or the object member of it named `parent`.
  auto in_byte_member_object = [&](const std::vector<Frame>& open) {
    if (byte_member_->parent.empty()) return open.size() == 1;
    return open.size() == 2 && !open[0].is_array && !open[1].is_array &&
           open[1].place == Place::kMembers && members[open[1].index].key == byte_member_->parent;
  };

  auto release_scratch = [&] {
    constexpr std::size_t kKeep = 1 << 16;
    if (values.capacity() > kKeep) std::vector<Value>().swap(values);
    if (members.capacity() > kKeep) std::vector<Member>().swap(members);
    values.clear();
    members.clear();
  };
  // Starts the next member of an object: its key is read into a new entry, whose
  // value the member's value is then read into.
  auto read_key = [&]() -> Result<void> {
    if (p_ >= end_) return error_at("EOF while parsing an object", p_);
    if (*p_ != '"') return error_at("key must be a string", p_);
    ++p_;
    KELVORA_TRY(string(members.emplace_back().key));
    skip_ws();
    if (p_ >= end_) return error_at("EOF while parsing an object", p_);
    if (*p_ != ':') return error_at("expected `:`", p_);
    ++p_;
    return {};
  };
  auto place_of = [&](Place place, std::size_t index) -> Value& {
    switch (place) {
      case Place::kValues:
        return values[index];
      case Place::kMembers:
        return members[index].value;
      default:
        return root;
    }
  };

  for (;;) {
    // Read the start of a value into its place: a scalar completes at once, a
    // container opens.
    skip_ws();
    if (p_ >= end_) {
      return error_at(stack.empty()           ? "EOF while parsing a value"
                      : stack.back().is_array ? "EOF while parsing a list"
                                              : "EOF while parsing an object",
                      p_);
    }
    const unsigned char c = *p_;
    Place place = Place::kRoot;
    std::size_t index = 0;
    if (!stack.empty()) {
      if (stack.back().is_array) {
        place = Place::kValues;
        index = values.size();
        values.emplace_back();
      } else {
        place = Place::kMembers;
        index = members.size() - 1;  // read_key made it
      }
    }
    bool taken_as_bytes = false;
    if (byte_member_ != nullptr && !byte_member_->parent.empty() && stack.size() == 1 &&
        place == Place::kMembers && members.back().key == byte_member_->parent) {
      // A later object of the parent's name is the one that counts.
      byte_member_->bytes.reset();
    }
    if (byte_member_ != nullptr && place == Place::kMembers && in_byte_member_object(stack) &&
        members.back().key == byte_member_->key) {
      // Only the last member of that name counts, as with Value::find.
      byte_member_->bytes.reset();
      std::vector<std::uint8_t> bytes;
      if (c == '[' && byte_array(bytes)) {
        // The member is complete and stays out of the value.
        byte_member_->bytes = std::move(bytes);
        members.pop_back();
        taken_as_bytes = true;
      }
    }
    if (taken_as_bytes) {
      // go on as after any member
    } else if (c == '[' || c == '{') {
      if (stack.size() >= kMaxDepth) return error_at("recursion limit exceeded", p_);
      ++p_;
      skip_ws();
      const bool is_array = c == '[';
      Value& out = place_of(place, index);
      if (p_ < end_ && *p_ == static_cast<unsigned char>(is_array ? ']' : '}')) {
        ++p_;
        out = is_array ? Value(Array{}) : Value(Object{});
        out.set_end(offset());
      } else {
        stack.push_back(Frame{is_array, place, index, is_array ? values.size() : members.size()});
        if (!is_array) {
          KELVORA_TRY(read_key());
        }
        continue;
      }
    } else {
      KELVORA_TRY(scalar(place_of(place, index)));
    }

    // A value is complete: go on in its container, closing as many as end here.
    for (;;) {
      if (stack.empty()) {
        skip_ws();
        if (p_ < end_) return error_at("trailing characters", p_);
        release_scratch();
        return root;
      }
      const Frame& top = stack.back();
      skip_ws();
      if (p_ >= end_) {
        return error_at(top.is_array ? "EOF while parsing a list" : "EOF while parsing an object",
                        p_);
      }
      const unsigned char next = *p_;
      if (next == ',') {
        ++p_;
        skip_ws();
        if (p_ < end_ && (*p_ == ']' || *p_ == '}')) return error_at("trailing comma", p_);
        if (!top.is_array) {
          KELVORA_TRY(read_key());
        }
        break;  // read the next value
      }
      if (next == static_cast<unsigned char>(top.is_array ? ']' : '}')) {
        ++p_;
        Value done;
        if (top.is_array && top.first == 0 && values.size() >= kStealAt) {
          // A large array that holds the whole scratch stack takes its buffer as it
          // is: copying would touch as much fresh memory again. The spare capacity
          // was never written, so it costs address space, not memory.
          Array all;
          all.swap(values);
          done = Value(std::move(all));
        } else if (top.is_array) {
          const auto first = values.begin() + static_cast<std::ptrdiff_t>(top.first);
          done =
              Value(Array(std::make_move_iterator(first), std::make_move_iterator(values.end())));
          values.erase(first, values.end());
        } else {
          const auto first = members.begin() + static_cast<std::ptrdiff_t>(top.first);
          done =
              Value(Object(std::make_move_iterator(first), std::make_move_iterator(members.end())));
          members.erase(first, members.end());
        }
        done.set_end(offset());
        place_of(top.place, top.index) = std::move(done);
        stack.pop_back();
        continue;
      }
      return error_at(top.is_array ? "expected `,` or `]`" : "expected `,` or `}`", p_);
    }
  }
}

// At the `[` of an array: reads it into `out` when it is not empty and holds only
// integers from 0 to 255 in their plain form (no sign, fraction, exponent or leading
// zero), leaving p_ after its `]`. Anything else leaves p_ where it was, for the
// general reader to read the array or report its fault.
bool Reader::byte_array(std::vector<std::uint8_t>& out) {
  const unsigned char* const start = p_;
  auto give_up = [&] {
    p_ = start;
    out.clear();
    return false;
  };
  // Room for as many elements as the rest of the text can hold; pages never written
  // cost nothing.
  out.reserve(static_cast<std::size_t>(end_ - p_) / 2 + 1);
  ++p_;
  for (;;) {
    skip_ws();
    if (p_ >= end_ || !is_digit(*p_)) return give_up();
    auto digit = [&] { return static_cast<unsigned>(*p_++ - '0'); };
    unsigned value = digit();
    if (value != 0) {
      for (int i = 0; i < 2 && p_ < end_ && is_digit(*p_); ++i) value = value * 10 + digit();
    }
    if (value > 255 || (p_ < end_ && (is_digit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E'))) {
      return give_up();
    }
    out.push_back(static_cast<std::uint8_t>(value));
    skip_ws();
    if (p_ >= end_) return give_up();
    if (*p_ == ']') {
      ++p_;
      if (out.size() < out.capacity() / 4) out.shrink_to_fit();  // a short array in a long text
      return true;
    }
    if (*p_ != ',') return give_up();
    ++p_;
  }
}

Result<void> Reader::scalar(Value& out) {
  const unsigned char c = *p_;
  auto literal = [&](std::string_view word, Value value) -> Result<void> {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (p_ + i >= end_) return error_at("EOF while parsing a value", end_);
      if (p_[i] != static_cast<unsigned char>(word[i])) return error_at("expected ident", p_ + i);
    }
    p_ += word.size();
    out = std::move(value);
    out.set_end(offset());
    return {};
  };
  switch (c) {
    case '"': {
      ++p_;
      out = Value(std::string());
      KELVORA_TRY(string(out.as_string()));
      out.set_end(offset());
      return {};
    }
    case 't':
      return literal("true", Value(true));
    case 'f':
      return literal("false", Value(false));
    case 'n':
      return literal("null", Value());
    default:
      if (c == '-' || is_digit(c)) return number(out);
      return error_at("expected value", p_);
  }
}

// Reads the rest of a string whose opening quote has been consumed. The text is
// scanned and validated first and copied in runs: once whole when it has no escape,
// else up to each escape.
Result<void> Reader::string(std::string& out) {
  const unsigned char* run = p_;
  for (;;) {
    p_ = skip_plain(p_, end_);
    if (p_ >= end_) return error_at("EOF while parsing a string", p_);
    const unsigned char c = *p_;
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++p_;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(p_, end_);
      if (length == 0) return error_at("invalid UTF-8 in string", p_);
      p_ += length;
      continue;
    }
    if (c == '"') {
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      return {};
    }
    if (c == '\\') {
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      KELVORA_TRY(escape(out));
      run = p_;
      continue;
    }
    return error_at("control character (\\u0000-\\u001F) found while parsing a string", p_);
  }
}

Result<void> Reader::escape(std::string& out) {
  if (p_ >= end_) return error_at("EOF while parsing a string", p_);
  const unsigned char c = *p_++;
  if (const char byte = kUnescapes[c]; byte != 0) {
    out.push_back(byte);
    return {};
  }
  if (c != 'u') return error_at("invalid escape", p_ - 1);
  auto hex4 = [&]() -> Result<std::uint32_t> {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ >= end_) return error_at("EOF while parsing a string", p_);
      const int h = hex_value(*p_);
      if (h < 0) return error_at("invalid escape", p_);
      v = (v << 4) | static_cast<std::uint32_t>(h);
      ++p_;
    }
    return v;
  };
  auto first = KELVORA_TRY(hex4());
  std::uint32_t cp = first;
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    return error_at("lone trailing surrogate in hex escape", p_ - 1);
  }
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
      if (p_ >= end_ || (p_[0] == '\\' && end_ - p_ < 2)) {
        return error_at("EOF while parsing a string", end_);
      }
      return error_at("unexpected end of hex escape", p_);
    }
    p_ += 2;
    auto second = KELVORA_TRY(hex4());
    if (second < 0xDC00 || second > 0xDFFF) {
      return error_at("lone leading surrogate in hex escape", p_ - 1);
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
  }
  append_utf8(out, cp);
  return {};
}

Result<void> Reader::number(Value& out) {
  const unsigned char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
    if (p_ >= end_) return error_at("EOF while parsing a value", p_);
  }
  if (!is_digit(*p_)) return error_at("invalid number", p_);
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && is_digit(*p_)) return error_at("invalid number", p_);
  } else {
    while (p_ < end_ && is_digit(*p_)) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++p_;
    }
  }
  bool is_integer = true;
  if (p_ < end_ && *p_ == '.') {
    is_integer = false;
    ++p_;
    if (p_ >= end_) return error_at("EOF while parsing a value", p_);
    if (!is_digit(*p_)) return error_at("invalid number", p_);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_integer = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_) return error_at("EOF while parsing a value", p_);
    if (!is_digit(*p_)) return error_at("invalid number", p_);
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }

  if (is_integer && !overflow) {
    if (!negative) {
      out = Value(magnitude);
    } else if (magnitude == 0) {
      out = Value(-0.0);  // JSON.parse keeps the sign of -0
    } else if (magnitude <= 9223372036854775808ULL) {
      out = Value(static_cast<std::int64_t>(0 - magnitude));
    } else {
      out = Value(-static_cast<double>(magnitude));
    }
    out.set_end(offset());
    return {};
  }

  const char* first = reinterpret_cast<const char*>(start);
  const char* last = reinterpret_cast<const char*>(p_);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as (signed) zero or a subnormal, as JSON.parse does; overflow
    // has no JSON value to stand for and is refused.
    std::string copy(first, last);
    d = strtod_c(copy.c_str(), nullptr);
    if (std::isinf(d)) return error_at("number out of range", p_ - 1);
  } else if (ec != std::errc() || ptr != last) {
    return error_at("invalid number", start);
  }
  out = Value(d);
  out.set_end(offset());
  return {};
}

}  // namespace

Result<Value> parse(std::string_view text) { return Reader(text).run(); }

Result<Value> parse(std::string_view text, ByteMember& byte_member) {
  byte_member.bytes.reset();
  auto value = Reader(text, &byte_member).run();
  if (!value || !value->is_object()) byte_member.bytes.reset();
  return value;
}

}  // namespace kelvora::base::json
