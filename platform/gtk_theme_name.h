#pragma once

#include <string_view>

#include "platform/window_spec.h"

namespace kelvora::platform {

// The appearance of a GTK theme choice: `forced` is the "name[:variant]" that overrides
// the theme setting (GTK_THEME; empty when none), `setting` the theme setting's name.
// Dark when the chosen variant is dark, the name ends in "-dark", or, with no forced
// theme, when the setting prefers dark.
Theme gtk_theme_appearance(std::string_view forced, std::string_view setting, bool prefer_dark);

}  // namespace kelvora::platform
