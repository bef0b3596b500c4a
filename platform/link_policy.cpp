#include "platform/link_policy.h"

#include <algorithm>
#include <array>

namespace kelvora::platform {

namespace {

// Schemes the web view itself loads: documents from the network and the ones a page
// makes for itself (frames of about:blank, blob: and data: documents).
constexpr std::array<std::string_view, 5> kWebSchemes{"http", "https", "about", "blob", "data"};

bool is_web_scheme(std::string_view scheme, const std::vector<std::string>& own_schemes) {
  return std::ranges::find(kWebSchemes, scheme) != kWebSchemes.end() ||
         std::ranges::find(own_schemes, scheme) != own_schemes.end();
}

bool same_origin_as(const base::Url& url, std::string_view other) {
  auto parsed = base::Url::parse(other);
  return parsed.has_value() && base::same_origin(url.origin(), parsed->origin());
}

}  // namespace

LinkRoute route_navigation(const Navigation& navigation, const base::Url& app_base,
                           const std::vector<std::string>& own_schemes) {
  auto target = base::Url::parse(navigation.target);
  // The web view reports what it cannot parse itself.
  if (!target) return LinkRoute::kStay;
  const std::string_view scheme = target->scheme();
  if (!is_web_scheme(scheme, own_schemes)) {
    // The web view keeps its own rules for local files and runs script addresses itself.
    if (scheme == "file" || scheme == "javascript") return LinkRoute::kStay;
    return navigation.user_gesture ? LinkRoute::kDesktop : LinkRoute::kDrop;
  }
  if (scheme != "http" && scheme != "https") return LinkRoute::kStay;
  if (!navigation.link_click || !navigation.user_gesture || navigation.redirect) {
    return LinkRoute::kStay;
  }
  if (base::same_origin(target->origin(), app_base.origin()) ||
      same_origin_as(*target, navigation.shown)) {
    return LinkRoute::kStay;
  }
  return LinkRoute::kBrowser;
}

bool may_leave_for_the_desktop(std::string_view address) {
  auto url = base::Url::parse(address);
  return url.has_value() && url->scheme() != "file";
}

}  // namespace kelvora::platform
