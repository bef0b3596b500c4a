#include "platform/gtk_theme_name.h"

#include <algorithm>
#include <cctype>

namespace kelvora::platform {

namespace {

bool ends_with_dark(std::string_view name) {
  constexpr std::string_view kDark = "-dark";
  if (name.size() < kDark.size()) return false;
  return std::ranges::equal(name.substr(name.size() - kDark.size()), kDark, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

// As GTK chooses: a forced theme names its variant itself, and the preference counts
// only for the setting's theme.
Theme gtk_theme_appearance(std::string_view forced, std::string_view setting, bool prefer_dark) {
  std::string_view name = forced.empty() ? setting : forced;
  std::string_view variant;
  if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    variant = name.substr(colon + 1);
    name = name.substr(0, colon);
  }
  if (forced.empty() && prefer_dark) return Theme::Dark;
  return variant == "dark" || ends_with_dark(name) ? Theme::Dark : Theme::Light;
}

}  // namespace kelvora::platform
