/*
 * Recognises which kind of host a piece of URL text is and appends its normalised form to the
 * caller's string. Bracketed text is parsed as IPv6, and an opaque host is checked and
 * percent-encoded. Other text is decoded and turned into an ASCII domain, and if that ends in a
 * number it must be a valid IPv4 address. Addresses become numbers and are written out again, so
 * different spellings of one address give the same text.
 */
#include "base/url_host.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/idna.h"
#include "base/percent.h"
#include "base/utf8.h"

namespace kelvora::base {
namespace {

using Ipv6 = std::array<std::uint16_t, 8>;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a dotted IPv4 address in decimal, octal ("0" prefix) or hex ("0x").
// Values saturate above 2^32, which is already out of range for any part.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // "010" is octal 8, "08" is refused, and a lone "0" stays decimal. A bare "0x" leaves no digits
  // and counts as 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    // The cap keeps the next step at 2^40 * 16 + 15 or less, which fits 64 bits, so a part of any
    // length cannot wrap round to a small value.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// The host "ends in a number" when its last non-empty label is all digits or a
// valid IPv4 number (such as "0x"), which sends it to the IPv4 parser.
bool ends_in_a_number(std::string_view host) noexcept {
  // One trailing dot is ignored, so "1.2.3.4." still counts; after two the last label is empty and
  // the host is a domain.
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    if (host.empty()) return false;
  }
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  // The digit test catches labels such as "09", which is no valid octal number: the host is then
  // refused as IPv4 instead of passing as a domain.
  return all_digits || parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Checked before the store below, which would otherwise write past the array on a fifth part.
    if (count == 4) return fail("IPv4 address has too many parts");
    const auto number = parse_ipv4_number(part);
    if (!number) return fail("IPv4 address has an invalid part");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail("IPv4 address part is out of range");
  }
  // The last part fills all bytes the others leave: below 2^32 when alone, 2^24 after one part,
  // 2^8 after three.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return fail("IPv4 address is out of range");
  }
  std::uint64_t address = numbers[count - 1];
  // For "127.1" this adds 127 << 24 to 1, giving 2130706433, which is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

void serialize_ipv4(std::string& out, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned byte = (address >> shift) & 0xFF;
    if (byte >= 100) out += static_cast<char>('0' + byte / 100);
    if (byte >= 10) out += static_cast<char>('0' + byte / 10 % 10);
    out += static_cast<char>('0' + byte % 10);
    if (shift != 0) out += '.';
  }
}

Result<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  // The index just after the "::", whose own zero piece is already counted; empty until one is
  // seen, as a second is an error.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto eof = [&] { return p >= input.size(); };
  const auto invalid = [] { return fail("invalid IPv6 address"); };

  if (at(p) == ':') {
    if (at(p + 1) != ':' || input.size() < 2) return invalid();
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return invalid();
    if (input[p] == ':') {
      if (compress) return invalid();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && hex_digit(input[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(input[p]));
      ++p;
      ++length;
    }
    if (!eof() && input[p] == '.') {
      if (length == 0) return invalid();
      // The digits read as hex were the first decimal part, so they are read again from their
      // start. The address needs two pieces, hence the limit of 6.
      p -= length;
      if (piece > 6) return invalid();
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (eof() || !is_digit(input[p])) return invalid();
        while (!eof() && is_digit(input[p])) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A zero followed by another digit is refused, so "01" is not valid here, unlike in a
            // plain IPv4 host.
            return invalid();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return invalid();
          ++p;
        }
        // Two decimal parts share one piece: "1.2" gives 1 * 0x100 + 2 = 0x0102, and the index
        // moves on after the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return invalid();
      break;
    }
    if (!eof() && input[p] == ':') {
      ++p;
      // A single colon at the end needs a piece after it; in "1::" the second colon is still to
      // come, so this does not apply.
      if (eof()) return invalid();
    } else if (!eof()) {
      return invalid();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, leaving zeros behind. For "::1", `piece` is 2
    // and `compress` 1, so one swap exchanges pieces 7 and 1.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return invalid();
  }
  return address;
}

void serialize_ipv6(std::string& out, const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t compress = 8;
  // Starting at 1 rules out single zeros, and the strict comparison below keeps the first of
  // equally long runs. `compress` stays 8, which no index reaches, if there is none.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  constexpr char kHex[] = "0123456789abcdef";
  out += '[';
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == compress) {
      // Past the first piece one colon is already written, so a second completes the "::".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Skips leading zeros but keeps the last digit, so a zero piece is written as "0".
      if (digit == 0 && !started && shift != 0) continue;
      started = true;
      out += kHex[digit];
    }
    if (i != 7) out += ':';
  }
  out += ']';
}

Result<HostKind> parse_opaque_host(std::string& out, std::string_view input) {
  // The whole input is checked before anything is appended, so a refused host leaves `out` as it
  // was.
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail("opaque host contains a forbidden code point");
    }
  }
  percent_encode_to(out, input, EncodeSet::C0Control);
  return HostKind::Opaque;
}

}  // namespace

Result<HostKind> parse_host_to(std::string& out, std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("IPv6 address is missing its ']'");
    auto address = KELVORA_TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    serialize_ipv6(out, address);
    return HostKind::Ipv6;
  }
  if (is_opaque) {
    if (input.empty()) return HostKind::Empty;
    return parse_opaque_host(out, input);
  }

  // Percent-decoding and UTF-8 repair only copy when there is something to change.
  std::string decoded;
  std::string_view domain = input;
  if (domain.find('%') != std::string_view::npos) {
    decoded = percent_decode(domain);
    domain = decoded;
  }
  if (!is_valid_utf8(domain)) {
    decoded = replace_invalid_utf8(domain);
    domain = decoded;
  }
  // `out` may already hold text, so only what is appended from here on is examined or replaced.
  const std::size_t start = out.size();
  KELVORA_TRY(domain_to_ascii_to(out, domain));
  const std::string_view ascii_domain = std::string_view(out).substr(start);
  if (!ends_in_a_number(ascii_domain)) return HostKind::Domain;
  auto address = parse_ipv4(ascii_domain);
  out.resize(start);
  if (!address) return std::unexpected(address.error());
  serialize_ipv4(out, *address);
  return HostKind::Ipv4;
}

}  // namespace kelvora::base
