#include "base/idna.h"

#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>

#include "base/ascii.h"

namespace kelvora::base {
namespace {

// The ICU UTS #46 object is immutable once made and safe to share between threads.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// ICU always applies the hyphen and DNS length rules; the URL Standard turns them
// off (CheckHyphens and VerifyDnsLength false), so those reports are dropped.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

using ascii::to_lower;

// True when UTS #46 would only lower-case `domain`: all ASCII and no label that
// starts with the ACE prefix "xn--".
bool is_plain_ascii_domain(std::string_view domain) noexcept {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (label_start && i + 3 < domain.size() && to_lower(c) == 'x' &&
        to_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return false;
    }
    label_start = c == '.';
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) noexcept {
  return label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Whether an "xn--" label of the ASCII result decodes to a label that itself starts
// with "xn--" (ICU 72 predates that rule).
bool decodes_to_ace_prefix(const UIDNA* idna, std::string_view ascii) {
  std::size_t from = 0;
  while (from <= ascii.size()) {
    std::size_t dot = ascii.find('.', from);
    if (dot == std::string_view::npos) dot = ascii.size();
    const std::string_view label = ascii.substr(from, dot - from);
    if (starts_with_ace_prefix(label)) {
      std::string decoded(label.size() * 4 + 16, '\0');
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_labelToUnicodeUTF8(
          idna, label.data(), static_cast<int32_t>(label.size()), decoded.data(),
          static_cast<int32_t>(decoded.size()), &info, &status);
      if (U_SUCCESS(status) && length >= 0) {
        decoded.resize(static_cast<std::size_t>(length));
        if (starts_with_ace_prefix(decoded)) return true;
      }
    }
    from = dot + 1;
  }
  return false;
}

Result<void> icu_to_ascii(std::string& out, std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return fail("IDNA processing is unavailable (ICU UTS #46 failed to open)");
  if (domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return fail("domain is too long");
  const std::size_t start = out.size();
  std::size_t capacity = domain.size() * 2 + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                               out.data() + start, static_cast<int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      out.resize(start);
      return fail("domain is not a valid internationalized domain name");
    }
    out.resize(start + static_cast<std::size_t>(length));
    // Only a label with hyphens in 3rd and 4th place can decode to one that starts
    // with "xn--", which UTS #46 refuses when hyphen checks are off.
    if ((info.errors & UIDNA_ERROR_HYPHEN_3_4) != 0 &&
        decodes_to_ace_prefix(idna, std::string_view(out).substr(start))) {
      out.resize(start);
      return fail("domain has a label that decodes to one starting with \"xn--\"");
    }
    return {};
  }
  out.resize(start);
  return fail("domain is not a valid internationalized domain name");
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) noexcept {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) noexcept {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<void> domain_to_ascii_to(std::string& out, std::string_view domain) {
  const std::size_t start = out.size();
  if (is_plain_ascii_domain(domain)) {
    for (char c : domain) out += to_lower(c);
  } else if (auto converted = icu_to_ascii(out, domain); !converted) {
    return converted;
  }
  if (out.size() == start) return fail("domain is empty after IDNA processing");
  for (std::size_t i = start; i < out.size(); ++i) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(out[i]))) {
      out.resize(start);
      return fail("domain contains a forbidden code point");
    }
  }
  return {};
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  KELVORA_TRY(domain_to_ascii_to(out, domain));
  return out;
}

}  // namespace kelvora::base
