#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json.h"
#include "base/json_text.h"

namespace kelvora::base::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Does the word hold a quote, a backslash or a control character? (Bytes from 0x80
// up need no escape.)
inline bool word_needs_escape(std::uint64_t w) { return word_specials(w) != 0; }

// Decimal digits of n, from its bit width (log10 2 is about 1233 / 4096).
constexpr std::size_t digits_at_most(std::uint64_t n) {
  return 1 + static_cast<std::size_t>(std::bit_width(n)) * 1233 / 4096;
}

// The written size of a value, near enough to reserve for: strings as if nothing in
// them were escaped, doubles at their longest, and a long array or object from
// kSampled of its entries, evenly spaced, so that the estimate stays cheap next to
// the writing.
constexpr std::size_t kSampled = 32;

std::size_t estimate(const Value& value);

template <class Entries, class Size>
std::size_t estimate_entries(const Entries& entries, Size size) {
  const std::size_t n = entries.size();
  std::size_t total = 2;
  if (n <= kSampled) {
    for (const auto& entry : entries) total += 1 + size(entry);
    return total;
  }
  std::size_t sampled = 0;
  for (std::size_t i = 0; i < kSampled; ++i) sampled += 1 + size(entries[i * n / kSampled]);
  return total + sampled * n / kSampled;
}

std::size_t estimate(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
    case Kind::kBool:
      return 5;
    case Kind::kUnsigned:
      return digits_at_most(value.as_unsigned());
    case Kind::kSigned:
      return 1 + digits_at_most(0 - static_cast<std::uint64_t>(value.as_signed()));
    case Kind::kDouble:
      return 24;
    case Kind::kString:
      return value.as_string().size() + 2;
    case Kind::kArray:
      return estimate_entries(value.as_array(), [](const Value& item) { return estimate(item); });
    case Kind::kObject:
      return estimate_entries(value.as_object(), [](const Member& member) {
        return member.key.size() + 3 + estimate(member.value);
      });
  }
  return 0;
}

// Writes into the string's own buffer through a cursor. While it writes, the string
// is held at its whole capacity (the part after the cursor not yet written) and the
// buffer doubles when a piece does not fit; the writer cuts the string to what was
// written when it goes, also when growing throws. The cursor is passed along in the
// calls rather than kept in the writer, so that it stays in a register: a member
// would be read again after every byte stored.
class Writer {
 public:
  // Room for a value of a few members to be written without growing.
  static constexpr std::size_t kFirstRoom = 128;

  // What a string of n bytes takes when nothing in it is escaped. (A block is stored
  // whole only while 16 bytes of text are left, so it never reaches past this.)
  static constexpr std::size_t string_room(std::size_t n) { return n + 2; }

  // Starts with room for `first` more bytes (or what the string has already). A
  // writer given the value it writes reserves for all of it once the text outgrows
  // kEstimateFrom.
  Writer(std::string& out, std::size_t first, const Value* whole = nullptr)
      : out_(out), whole_(whole), start_(out.size()) {
    open(start_, std::max(out.capacity(), start_ + first));
  }
  ~Writer() { out_.resize(static_cast<std::size_t>(done_ - begin_)); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  char* start() const { return done_; }
  void finish(char* p) { done_ = p; }

  char* value(char* p, const Value& value);
  char* string(char* p, std::string_view text);

 private:
  char* room(char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p) < n) [[unlikely]]
      return grow(p, n);
    return p;
  }
  [[gnu::noinline]] char* grow(char* p, std::size_t n) {
    done_ = p;
    const auto used = static_cast<std::size_t>(p - begin_);
    std::size_t capacity = std::max(2 * out_.size(), used + n);
    if (whole_ != nullptr && capacity > kEstimateFrom) {
      // A long text is not grown step by step: each step would touch fresh memory
      // and copy all that came before, at a cost that depends on where the
      // allocator finds it.
      capacity = std::max(capacity, start_ + estimate(*whole_));
      whole_ = nullptr;
    }
    open(used, capacity);
    return done_;
  }
  void open(std::size_t used, std::size_t capacity) {
    out_.resize(used);  // only the written part is carried into a new buffer
    out_.resize_and_overwrite(capacity, [](char*, std::size_t n) { return n; });
    begin_ = out_.data();
    done_ = begin_ + used;
    end_ = begin_ + out_.size();
  }
  static char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  // With room for 6 bytes.
  static char* escape(char* p, unsigned char c) {
    const char letter = kEscapes[c];
    p[0] = '\\';
    if (letter != 'u') {
      p[1] = letter;
      return p + 2;
    }
    p[1] = 'u';
    p[2] = '0';
    p[3] = '0';
    p[4] = kHex[c >> 4];
    p[5] = kHex[c & 0xF];
    return p + 6;
  }
  char* number(char* p, double d);
  char* string_tail(char* p, const char* s, std::size_t n);

  static constexpr std::size_t kEstimateFrom = std::size_t{1} << 20;

  std::string& out_;
  const Value* whole_;
  std::size_t start_;
  char* begin_ = nullptr;
  char* done_ = nullptr;  // the cursor when the writer last held it
  char* end_ = nullptr;
};

char* Writer::number(char* p, double d) {
  // The shortest form is at most 24 bytes ("-2.2250738585072014e-308").
  p = room(p, 32);
  if (!std::isfinite(d)) return put(p, "null");
  char* end = std::to_chars(p, p + 32, d).ptr;
  // Drop the zero padding of the exponent ("1e-07" -> "1e-7"), as JavaScript writes
  // it. The exponent has two or three digits after its sign, so its `e` is 4 or 5
  // bytes from the end.
  const auto length = end - p;
  char* e = nullptr;
  if (length >= 4 && end[-4] == 'e') {
    e = end - 4;
  } else if (length >= 5 && end[-5] == 'e') {
    e = end - 5;
  }
  if (e != nullptr) {
    char* const digits = e + 2;  // after the sign
    char* first_nonzero = digits;
    while (first_nonzero + 1 < end && *first_nonzero == '0') ++first_nonzero;
    if (first_nonzero != digits) {
      std::memmove(digits, first_nonzero, static_cast<std::size_t>(end - first_nonzero));
      end -= first_nonzero - digits;
    }
  }
  return end;
}

char* Writer::value(char* p, const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return put(room(p, 4), "null");
    case Kind::kBool:
      return put(room(p, 5), value.as_bool() ? std::string_view("true") : "false");
    case Kind::kUnsigned:
      p = room(p, 24);
      return std::to_chars(p, p + 24, value.as_unsigned()).ptr;
    case Kind::kSigned:
      p = room(p, 24);
      return std::to_chars(p, p + 24, value.as_signed()).ptr;
    case Kind::kDouble:
      return number(p, value.as_double());
    case Kind::kString:
      return string(p, value.as_string());
    case Kind::kArray: {
      const Array& items = value.as_array();
      p = room(p, 2);
      *p++ = '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
          p = room(p, 1);
          *p++ = ',';
        }
        p = this->value(p, items[i]);
      }
      p = room(p, 1);
      *p++ = ']';
      return p;
    }
    case Kind::kObject: {
      const Object& members = value.as_object();
      p = room(p, 2);
      *p++ = '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != 0) {
          p = room(p, 1);
          *p++ = ',';
        }
        p = string(p, members[i].key);
        p = room(p, 1);
        *p++ = ':';
        p = this->value(p, members[i].value);
      }
      p = room(p, 1);
      *p++ = '}';
      return p;
    }
  }
  return p;
}

// Copies the text in 16-byte blocks, each stored whole and then checked: the cursor
// moves past what needs no escape, up to the first byte that does.
char* Writer::string(char* p, std::string_view text) {
  const char* s = text.data();
  std::size_t n = text.size();
  p = room(p, string_room(n));
  *p++ = '"';
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (n >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    // Unsigned: a byte is a control character when the smaller of it and 0x1F is
    // itself.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                     _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask == 0) {
      s += 16;
      p += 16;
      n -= 16;
      continue;
    }
    const auto plain = static_cast<std::size_t>(__builtin_ctz(mask));
    p = room(p + plain, 6 + string_room(n - plain - 1));
    p = escape(p, static_cast<unsigned char>(s[plain]));
    s += plain + 1;
    n -= plain + 1;
  }
#else
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    if (word_needs_escape(w)) break;
    std::memcpy(p, &w, 8);
    s += 8;
    p += 8;
    n -= 8;
  }
#endif
  return string_tail(p, s, n);
}

// The last bytes of a string (fewer than 16 after the blocks) and its closing quote.
// Most keys and short values are only this: when they hold nothing to escape they
// are copied as two words that may overlap, else byte by byte.
char* Writer::string_tail(char* p, const char* s, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    if (!word_needs_escape(head) && !word_needs_escape(tail)) {
      std::memcpy(p, &head, 8);
      std::memcpy(p + n - 8, &tail, 8);
      p += n;
      *p++ = '"';
      return p;
    }
  } else if (n >= 4 && n < 8) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    // Both halves in one word; the overlap is checked twice.
    if (!word_needs_escape(static_cast<std::uint64_t>(head) << 32 | tail)) {
      std::memcpy(p, &head, 4);
      std::memcpy(p + n - 4, &tail, 4);
      p += n;
      *p++ = '"';
      return p;
    }
  }
  for (; n > 0; --n, ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (kEscapes[c] == 0) [[likely]] {
      *p++ = *s;
    } else {
      p = escape(room(p, 6 + string_room(n - 1)), c);
    }
  }
  *p++ = '"';
  return p;
}

}  // namespace

void quote_to(std::string& out, std::string_view text) {
  Writer writer(out, Writer::string_room(text.size()));
  writer.finish(writer.string(writer.start(), text));
}

std::string quote(std::string_view text) {
  std::string out;
  quote_to(out, text);
  return out;
}

void write_to(std::string& out, const Value& value) {
  Writer writer(out, Writer::kFirstRoom, &value);
  writer.finish(writer.value(writer.start(), value));
}

std::string write(const Value& value) {
  std::string out;
  write_to(out, value);
  return out;
}

}  // namespace kelvora::base::json
