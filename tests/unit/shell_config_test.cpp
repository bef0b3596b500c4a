/*
 * Pins the configuration the application is built with and what is derived from it. Each test
 * creates the config anew, checks that this succeeded and then reads one side of it: the plain
 * values, the main window's sizes against the rules for page-supplied window descriptions, the
 * embedded icon, and the settings handed to the platform layer. The expected values are written
 * out here, so a deliberate change to the configuration needs a matching change in this test.
 */
#include "src/shell_config.h"

#include <gtest/gtest.h>

#include "src/embedded_icon.h"

namespace kelvora::shell {
namespace {

TEST(ShellConfig, HoldsTheApplicationValues) {
  auto config = create_shell_config();
  // The streamed message is evaluated only when the assertion fails, so `error()` is not called on
  // a config that holds a value. The assertion also ends the test before the dereferences below.
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(config->product_name, "Kelvora");
  EXPECT_EQ(config->version, "0.2.0");
  EXPECT_EQ(config->identifier, "app.kelvora.desktop");
  EXPECT_EQ(config->package.version, (base::SemVer{0, 2, 0, {}, {}}));
  // Both are the version the build declares (CMake's project version).
  EXPECT_STREQ(KELVORA_VERSION, "0.2.0");
  EXPECT_EQ(config->version, KELVORA_VERSION);
  EXPECT_EQ(config->package.version, base::parse_semver(KELVORA_VERSION).value());
  EXPECT_EQ(config->package.description, "Kelvora - Học tiếng Đức Desktop App");
  EXPECT_EQ(config->package.package_name, "app");

  ASSERT_EQ(config->windows.size(), 1u);
  // The main window differs from an empty description in six values only.
  platform::WindowSpec expected;
  expected.title = "Kelvora - Học tiếng Đức";
  expected.width = 1280;
  expected.height = 860;
  expected.min_width = 900;
  expected.min_height = 600;
  expected.center = true;
  EXPECT_EQ(config->windows[0], expected);

  ASSERT_TRUE(config->tray_icon.has_value());
  EXPECT_EQ(config->tray_icon->effective_id(), "main");
  EXPECT_TRUE(config->tray_icon->icon_as_template);
  EXPECT_FALSE(config->security.freeze_prototype);

  EXPECT_EQ(config->build.production_address, "https://kelvora.app/chat");
  EXPECT_EQ(config->build.development_address, "http://localhost:9003/chat");
  // The expected address depends on the kind of build, so the test can run in both kinds.
  EXPECT_EQ(config->build.base_address,
            is_development_build() ? "http://localhost:9003/chat" : "https://kelvora.app/chat");

  // A name without settings gives nullptr, as `notification` shows below, hence the check before
  // the dereference.
  ASSERT_NE(config->settings_for("deep-link"), nullptr);
  EXPECT_EQ(base::json::write(*config->settings_for("deep-link")),
            R"({"desktop":{"schemes":["kelvora"]}})");
  EXPECT_EQ(base::json::write(*config->settings_for("updater")), R"({"endpoints":[],"pubkey":""})");
  EXPECT_EQ(config->settings_for("notification"), nullptr);
  EXPECT_EQ(config->bundle.icons.size(), 5u);
}

// The configured main window passes the checks a page's window description gets.
TEST(ShellConfig, MainWindowKeepsTheWindowLimits) {
  auto config = create_shell_config();
  ASSERT_TRUE(config.has_value());
  const platform::WindowSpec& main = config->windows.at(0);
  // Written as a page would send it: `{"width": 1280, "height": 860, "minWidth": 900, "minHeight":
  // 600}`. The sizes are read from the config, so a later change to them is checked against the
  // limits as well.
  const std::string text = "{\"width\": " + std::to_string(main.width) +
                           ", \"height\": " + std::to_string(main.height) +
                           ", \"minWidth\": " + std::to_string(main.min_width.value()) +
                           ", \"minHeight\": " + std::to_string(main.min_height.value()) + "}";
  auto decoded = platform::parse_window_spec(text);
  EXPECT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message;
}

TEST(ShellConfig, EmbedsTheIconPixels) {
  auto config = create_shell_config();
  ASSERT_TRUE(config.has_value());
  // 32 x 32 pixels of 4 bytes each make 4096 bytes.
  EXPECT_EQ(config->default_window_icon.pixels.size(), 4096u);
  EXPECT_EQ(config->default_window_icon.width, 32u);
  // This compares addresses, not contents: the tray image and the window icon share one block of
  // pixels.
  EXPECT_EQ(config->tray_icon_image.pixels.data(), config->default_window_icon.pixels.data());
  // The mark is drawn on a transparent background: corners clear, centre opaque.
  const auto& px = kEmbeddedIconRgba;
  // Alpha is the fourth byte of a pixel, so index 3 belongs to the top left corner. The centre is
  // row 16, column 16, and its alpha is at (16 * 32 + 16) * 4 + 3 = 2115.
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(ShellConfig, HandsTheDeclaredIconToThePlatformLayer) {
  auto config = create_shell_config();
  ASSERT_TRUE(config.has_value());
  const platform::ApplicationSettings settings = config->application_settings();
  ASSERT_TRUE(settings.status_icon.has_value());
  EXPECT_EQ(settings.status_icon->id, "main");
  EXPECT_TRUE(settings.status_icon->template_image);
  EXPECT_TRUE(settings.status_icon->menu_on_left_click);
  EXPECT_EQ(settings.status_icon->title, "");
  EXPECT_EQ(settings.status_icon->tooltip, "");
  EXPECT_EQ(settings.status_icon->image.pixels.data(), config->tray_icon_image.pixels.data());

  // The tray image is still in the config after this, so it is the missing declaration alone that
  // leaves out the status icon.
  config->tray_icon.reset();
  EXPECT_FALSE(config->application_settings().status_icon.has_value());
}

}  // namespace
}  // namespace kelvora::shell
