#pragma once

#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace kelvora::platform {

// The address a window's web view loads for its `url` value: an absolute address
// unchanged; "index.html" is the base address itself; any other path is resolved
// against the base address as a relative reference.
base::Result<base::Url> resolve_page_address(std::string_view url, const base::Url& base);

// True when `page` has the base address's origin (scheme, host and port).
bool is_app_origin(std::string_view page, const base::Url& base);

}  // namespace kelvora::platform
