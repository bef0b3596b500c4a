#include "services/deep_link_settings.h"

#include <tuple>

#include "base/ascii.h"
#include "base/json_decode.h"

namespace kelvora::base::json {

using services::AssociatedDomain;
using services::DeepLinkProtocol;

// Has to be declared before the `decode` calls below instantiate it.
template <>
struct Record<DeepLinkProtocol> {
  static constexpr std::string_view kName = "DeepLinkProtocol";
  static constexpr auto kFields = std::make_tuple(
      field("name", &DeepLinkProtocol::name), field("schemes", &DeepLinkProtocol::schemes),
      field("role", &DeepLinkProtocol::role), field("domains", &DeepLinkProtocol::domains));
};

// `host` is the one field marked required. An alias fills the same member as the main name, so
// `path-prefix` and `pathPrefix` both set `path_prefix`.
template <>
struct Record<AssociatedDomain> {
  static constexpr std::string_view kName = "AssociatedDomain";
  static constexpr auto kFields = std::make_tuple(
      field("scheme", &AssociatedDomain::scheme), field("host", &AssociatedDomain::host).required(),
      field("path", &AssociatedDomain::path),
      field("pathPrefix", &AssociatedDomain::path_prefix).alias("path-prefix"),
      field("pathPattern", &AssociatedDomain::path_pattern).alias("path-pattern"),
      field("pathSuffix", &AssociatedDomain::path_suffix).alias("path-suffix"),
      field("appLink", &AssociatedDomain::app_link).alias("app-link"));
};

}  // namespace kelvora::base::json

namespace kelvora::services {

namespace {

// "https://example.com" given as a host: the part before "://" when it is a scheme.
std::optional<std::string_view> scheme_prefix(std::string_view host) {
  const std::size_t end = host.find("://");
  // Turning away an empty prefix here also keeps `front()` below from reading an empty view.
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  const std::string_view scheme = host.substr(0, end);
  if (!base::ascii::is_alpha(scheme.front())) return std::nullopt;
  for (char c : scheme) {
    if (!base::ascii::is_alpha(c) && !base::ascii::is_digit(c) && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  }
  return scheme;
}

}  // namespace

bool DeepLinkSettings::is_own_scheme(std::string_view url) const noexcept {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon);
  for (const DeepLinkProtocol& protocol : desktop) {
    for (const std::string& own : protocol.schemes) {
      if (base::ascii::equals_ignoring_case(scheme, own)) return true;
    }
  }
  return false;
}

base::Result<DeepLinkSettings> read_deep_link_settings(const base::json::Value& block) {
  DeepLinkSettings settings;
  if (block.is_null()) return settings;
  if (!block.is_object()) return base::fail("expected the deep-link settings object");
  if (const base::json::Value* desktop = block.find("desktop")) {
    if (desktop->is_array()) {
      auto list = KELVORA_TRY(base::json::decode<std::vector<DeepLinkProtocol>>(*desktop));
      settings.desktop = std::move(list);
    } else if (!desktop->is_null()) {
      auto one = KELVORA_TRY(base::json::decode<DeepLinkProtocol>(*desktop));
      settings.desktop.push_back(std::move(one));
    }
  }
  if (const base::json::Value* mobile = block.find("mobile"); mobile != nullptr) {
    auto list = KELVORA_TRY(base::json::decode<std::vector<AssociatedDomain>>(*mobile));
    settings.mobile = std::move(list);
  }
  for (const AssociatedDomain& domain : settings.mobile) {
    if (auto scheme = scheme_prefix(domain.host)) {
      return base::fail("host `" + domain.host +
                        "` cannot start with a scheme, please remove the `" + std::string(*scheme) +
                        "://` prefix");
    }
  }
  return settings;
}

}  // namespace kelvora::services
