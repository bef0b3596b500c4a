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

// Whether an accelerator's CommandOrControl means the Command key (macOS) rather
// than Control (Linux).
constexpr bool command_or_control_is_command(Os os) noexcept { return os == Os::kMacos; }

// This build's OS.
inline constexpr Os kCurrentOs = Os::kLinux;

}  // namespace kelvora::platform
