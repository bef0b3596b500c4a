/*
 * Resolves and compares page addresses through base::Url; the base address matters only for text
 * that does not parse on its own.
 */
#include "platform/page_address.h"

namespace kelvora::platform {

base::Result<base::Url> resolve_page_address(std::string_view url, const base::Url& base) {
  if (auto absolute = base::Url::parse(url)) return absolute;
  if (url == "index.html") return base;
  auto joined = base::Url::parse(url, base);
  if (!joined) {
    return base::fail("invalid window url `" + std::string(url) + "`: " + joined.error().message);
  }
  return joined;
}

bool is_app_origin(std::string_view page, const base::Url& base) {
  // Text that does not parse has no origin to compare, so it gives false.
  auto url = base::Url::parse(page);
  return url.has_value() && base::same_origin(url->origin(), base.origin());
}

}  // namespace kelvora::platform
