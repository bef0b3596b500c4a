/*
 * A table of inputs with their expected results pins down how a forced theme, the theme setting
 * and the dark preference combine into Theme::Light or Theme::Dark.
 */
#include "platform/gtk_theme_name.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

TEST(GtkThemeName, DarkByVariantNameOrPreference) {
  const struct {
    const char* forced;
    const char* setting;
    // Turns a plain "Adwaita" setting Dark, but loses to a forced theme: with "Adwaita" forced as
    // well, true still gives Light.
    bool prefer_dark;
    Theme expected;
  } cases[] = {
      {"", "Adwaita", false, Theme::Light},
      {"", "Adwaita", true, Theme::Dark},
      {"", "Adwaita-dark", false, Theme::Dark},
      {"", "Yaru-Dark", false, Theme::Dark},
      {"", "Darkling", false, Theme::Light},
      {"", "", false, Theme::Light},
      // A forced theme decides alone: the setting's name and preference do not count.
      {"Adwaita:dark", "Adwaita", false, Theme::Dark},
      {"Adwaita", "Adwaita-dark", false, Theme::Light},
      {"Adwaita", "Adwaita", true, Theme::Light},
      {"Adwaita-dark", "Adwaita", false, Theme::Dark},
      {"Adwaita:light", "Adwaita-dark", false, Theme::Light},
      {"", "Adwaita:dark", false, Theme::Dark},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gtk_theme_appearance(c.forced, c.setting, c.prefer_dark), c.expected)
        << "forced '" << c.forced << "' setting '" << c.setting << "' prefer " << c.prefer_dark;
  }
}

}  // namespace
}  // namespace kelvora::platform
