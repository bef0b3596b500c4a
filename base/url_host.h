#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kelvora::base {

// What a URL's host is. `None` is the null host; `Empty` the empty host of
// "file:///" and "foo:///".
enum class HostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque, Empty };

// The URL Standard's host parser. Appends the host's serialisation to `out` (IPv6
// in brackets) and returns its kind; on failure `out` is left as it was. Special
// schemes parse a domain or IPv4 address (`is_opaque` false, `input` non-empty),
// others an opaque host; "[...]" is an IPv6 address either way.
Result<HostKind> parse_host_to(std::string& out, std::string_view input, bool is_opaque);

}  // namespace kelvora::base
