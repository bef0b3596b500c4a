#pragma once

#include <string>
#include <string_view>

namespace kelvora::shell {

// The package formats a packaging step may stamp into the program.
inline constexpr std::string_view kPackageFormats[] = {"deb", "rpm", "appimage", "msi", "nsis"};

// The format a record names: one of kPackageFormats, or "app" for anything else
// (an unstamped program, or a record that is not one of the formats).
std::string bundle_type_from_record(std::string_view record);

// The format stamped into this program's `.kelvora_bundle` section by
// scripts/stamp_bundle.sh, or "app".
std::string recorded_bundle_type();

}  // namespace kelvora::shell
