/*
 * Filters in a single pass: dropped strings do not count towards the limit, so good addresses
 * after many bad ones are still kept.
 */
#include "platform/opened_urls.h"

#include "base/utf8.h"

namespace kelvora::platform {

std::vector<std::string> bound_opened_urls(std::span<const std::string> urls) {
  std::vector<std::string> kept;
  for (const std::string& url : urls) {
    if (kept.size() == kMaxOpenedUrls) break;
    if (url.size() > kMaxOpenedUrlBytes || !base::is_valid_utf8(url)) continue;
    kept.push_back(url);
  }
  return kept;
}

}  // namespace kelvora::platform
