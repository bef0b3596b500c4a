#pragma once

#include <string_view>

namespace kelvora::platform {

enum class Os { kLinux, kMacos };

// The OS name the page sees (path helpers, drag and zoom behaviour).
constexpr std::string_view os_name(Os os) noexcept {
  switch (os) {
    case Os::kLinux:
      return "linux";
    case Os::kMacos:
      return "macos";
  }
  return "linux";
}

// This build's OS.
inline constexpr Os kCurrentOs = Os::kLinux;

}  // namespace kelvora::platform
