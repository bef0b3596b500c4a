#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/shell_config.h"

namespace kelvora::shell {

inline constexpr std::string_view kProductionAddress = "https://kelvora.app/chat";
inline constexpr std::string_view kDevelopmentAddress = "http://localhost:9003/chat";
inline constexpr std::string_view kIdentifier = "app.kelvora.desktop";
inline constexpr std::string_view kMainWindowTitle = "Kelvora - Học tiếng Đức";

// True in the build made with KELVORA_DEV=ON, whose base address is the
// development address; every other value is the same in both builds.
bool is_development_build() noexcept;

// Builds the compiled-in configuration. Fails only when one of the two page
// addresses does not parse.
base::Result<platform::ShellConfig> create_shell_config();

}  // namespace kelvora::shell
