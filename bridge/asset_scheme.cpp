/*
 * Derives an asset key from a request address and builds the error response that reports it,
 * readable by the requesting page's origin.
 */
#include "bridge/asset_scheme.h"

#include "base/percent.h"
#include "base/url.h"

namespace kelvora::bridge {

std::string asset_key(std::string_view request_url) {
  std::string_view text = request_url.substr(0, request_url.find_first_of("?#"));
  constexpr std::string_view kRoot = "bridge://localhost";
  text = text.starts_with(kRoot) ? text.substr(kRoot.size()) : std::string_view();
  if (text.ends_with('/')) text.remove_suffix(1);
  std::string key = base::percent_decode_text(text);
  if (key.empty()) return "index.html";
  if (key.front() == '/') key.erase(0, 1);
  return key;
}

platform::SchemeResponse asset_response(std::string_view request_url, std::string_view page_url) {
  // Stays "null" for a page address that does not parse, a data: page or an opaque origin.
  std::string origin = "null";
  if (auto page = base::Url::parse(page_url); page && page->scheme() != "data") {
    const base::Origin o = page->origin();
    if (!o.opaque) origin = o.serialize();
  }
  platform::SchemeResponse response;
  response.status = 500;
  response.headers.push_back({"Content-Type", "text/plain"});
  const std::string text = "asset not found: " + asset_key(request_url);
  response.body.assign(text.begin(), text.end());
  response.headers.push_back({"Access-Control-Allow-Origin", origin});
  return response;
}

}  // namespace kelvora::bridge
