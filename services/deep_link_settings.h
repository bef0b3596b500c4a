#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace kelvora::services {

// One URL scheme set the desktop hands to the application.
struct DeepLinkProtocol {
  std::optional<std::string> name;
  std::vector<std::string> schemes;
  std::optional<std::string> role;
  std::vector<std::string> domains;
};

// A web domain whose links open the application on phones; kept to read the whole
// settings block, unused on the desktop.
struct AssociatedDomain {
  std::vector<std::string> scheme;
  std::string host;
  std::vector<std::string> path;
  std::vector<std::string> path_prefix;
  std::vector<std::string> path_pattern;
  std::vector<std::string> path_suffix;
  std::optional<bool> app_link;
};

struct DeepLinkSettings {
  std::vector<DeepLinkProtocol> desktop;  // one entry or a list in the settings
  std::vector<AssociatedDomain> mobile;

  // Whether `url` begins with one of the desktop schemes and a colon, in any case.
  bool is_own_scheme(std::string_view url) const noexcept;
};

// Reads the "deep-link" block; null is the empty block.
base::Result<DeepLinkSettings> read_deep_link_settings(const base::json::Value& block);

}  // namespace kelvora::services
