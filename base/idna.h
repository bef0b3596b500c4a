#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvora::base {

// The URL Standard's "domain to ASCII" (not strict): UTS #46 ToASCII with
// CheckHyphens off, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off,
// nontransitional processing and no DNS length check, then the refusal of empty
// results and forbidden domain code points. `domain` must be valid UTF-8; the
// result is appended to `out` (nothing is appended on failure).
Result<void> domain_to_ascii_to(std::string& out, std::string_view domain);
Result<std::string> domain_to_ascii(std::string_view domain);

// Whether `c` is a forbidden host code point, or a forbidden domain code point.
bool is_forbidden_host_code_point(unsigned char c) noexcept;
bool is_forbidden_domain_code_point(unsigned char c) noexcept;

}  // namespace kelvora::base
