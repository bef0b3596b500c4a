#pragma once

// The built-in `bridge` asset scheme. This application compiles in no page assets,
// so every request is answered 500 "asset not found: <key>".

#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace kelvora::bridge {

inline constexpr std::string_view kAssetScheme = "bridge";

std::string asset_key(std::string_view request_url);
platform::SchemeResponse asset_response(std::string_view request_url, std::string_view page_url);

}  // namespace kelvora::bridge
