#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url_host.h"

namespace kelvora::base {

// The origin of a URL: a (scheme, host, port) tuple for special schemes, opaque
// otherwise. Two opaque origins are never the same origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // serialised host
  std::optional<std::uint16_t> port;

  // "scheme://host[:port]", or "null" when opaque.
  std::string serialize() const;
};

bool same_origin(const Origin& a, const Origin& b) noexcept;

// A URL parsed under the WHATWG URL Standard. It holds its serialisation (always
// ASCII) and the offsets of its components, so copying is one string copy and
// equality is equality of serialisations.
class Url {
 public:
  // The basic URL parser, without or with a base URL. Never throws; a refused
  // input gives an error naming the reason.
  static Result<Url> parse(std::string_view input);
  static Result<Url> parse(std::string_view input, const Url& base);
  static Result<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const noexcept { return href_; }
  // "https:"; scheme() is the same without the colon.
  std::string_view protocol() const noexcept { return view(0, scheme_end_ + 1); }
  std::string_view scheme() const noexcept { return view(0, scheme_end_); }
  std::string_view username() const noexcept { return view(username_start_, username_end_); }
  std::string_view password() const noexcept;
  // Host with ":port" when the port is not the scheme's default.
  std::string_view host() const noexcept { return view(host_start_, port_end_); }
  std::string_view hostname() const noexcept { return view(host_start_, host_end_); }
  HostKind host_kind() const noexcept { return host_kind_; }
  bool has_host() const noexcept { return host_kind_ != HostKind::None; }
  // The port in decimal, or "" when absent (a scheme's default port is absent).
  std::string_view port() const noexcept;
  std::optional<std::uint16_t> port_number() const noexcept { return port_; }
  std::string_view pathname() const noexcept { return view(path_start_, path_end()); }
  bool has_opaque_path() const noexcept { return opaque_path_; }
  // "?query" / "#fragment", or "" when absent or empty (as the URL API shows them).
  std::string_view search() const noexcept;
  std::string_view hash() const noexcept;
  // The query and fragment without their leading "?"/"#"; nullopt when absent.
  std::optional<std::string_view> query() const noexcept;
  std::optional<std::string_view> fragment() const noexcept;
  bool is_special() const noexcept;

  Origin origin() const;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class UrlBuilder;
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  Url() = default;
  std::string_view view(std::uint32_t from, std::uint32_t to) const noexcept {
    return std::string_view(href_).substr(from, to - from);
  }
  std::uint32_t path_end() const noexcept;

  std::string href_;
  std::uint32_t scheme_end_ = 0;  // the ":" after the scheme
  std::uint32_t username_start_ = 0;
  std::uint32_t username_end_ = 0;
  std::uint32_t password_end_ = 0;  // == username_end_ without a password
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t port_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kAbsent;     // the "?"
  std::uint32_t fragment_start_ = kAbsent;  // the "#"
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool opaque_path_ = false;
};

// The default port of a special scheme ("http" 80, "https" 443, ...), if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
bool is_special_scheme(std::string_view scheme) noexcept;

}  // namespace kelvora::base
