/*
 * Turns notification options into what a desktop shows: a cleaned and shortened title, a body and
 * a sound name. The small functions for text and sound are tested first on tables, and
 * desktop_notification is then checked for how it combines them with the application name. Limits
 * count characters, not bytes.
 */
#include "services/notification_content.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace kelvora::services {
namespace {

// Counts pieces, not bytes, so a multi-byte letter repeated 300 times is 300 characters.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(NotificationContent, ControlCharactersGoLineFeedAndTabStay) {
  // The controls U+0080 to U+009F go as well as the ASCII ones, and a carriage return is dropped
  // while its line feed stays. Two invalid bytes yield two replacement characters.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Bài học mới", "Bài học mới"},
      {std::string("a\0b", 3), "ab"},
      {"a\x01\x08\x0b\x0c\x1b[31mb\x1f", "a[31mb"},  // an escape sequence loses its ESC
      {"line\r\nnext\ttab", "line\nnext\ttab"},
      {"del\x7f c1\u0085\u009f end", "del c1 end"},
      {"\u00a0 stays, \u200b stays", "\u00a0 stays, \u200b stays"},
      {"bad \xff\xfe utf-8", "bad \ufffd\ufffd utf-8"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_notification_text(c.text, 100), c.expected) << c.text;
  }
}

TEST(NotificationContent, CutsOnCodePointsAfterRemovingControls) {
  // Controls are removed before counting: 300 NULs followed by 300 letters still fill all 256
  // places with "b". Cutting first would leave an empty text.
  const struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {repeat("ă", 300), 256, repeat("ă", 256)},
      {repeat("a", 256) + "ă", 256, repeat("a", 256)},
      {repeat("a", 255) + "😀" + "b", 256, repeat("a", 255) + "😀"},
      {repeat("a", 255) + "ệ" + "😀", 256, repeat("a", 255) + "ệ"},
      {repeat(std::string("\0", 1), 300) + repeat("b", 300), 256, repeat("b", 256)},
      {repeat("đ", 5000), kMaxBodyCharacters, repeat("đ", kMaxBodyCharacters)},
  };
  for (const auto& c : cases) {
    const std::string out = plain_notification_text(c.text, c.max);
    EXPECT_EQ(out, c.expected);
    EXPECT_TRUE(base::is_valid_utf8(out));
  }
}

TEST(NotificationContent, TitleBodyAndSoundOfTheOptions) {
  NotificationData options;
  // Without a title the application name takes its place, and if that is empty too the title stays
  // empty.
  auto shown = desktop_notification(options, "Kelvora");
  EXPECT_EQ(shown, (platform::DesktopNotification{"Kelvora", "", ""}));
  EXPECT_EQ(desktop_notification(options, "").title, "");

  options.title = repeat("T", 1000);
  options.body = "<b>Hôm nay</b> & " + repeat("x", 5000);
  options.silent = true;  // changes nothing
  options.sound = "NSUserNotificationDefaultSoundName";
  shown = desktop_notification(options, "Kelvora");
  EXPECT_EQ(shown.title, repeat("T", kMaxTitleCharacters));
  // The body is cut to the limit in characters, and its one two-byte letter adds a byte.
  EXPECT_EQ(shown.body.size(), kMaxBodyCharacters + 1);      // "ô" is two bytes
  EXPECT_TRUE(shown.body.starts_with("<b>Hôm nay</b> & "));  // markup is the server's affair
  EXPECT_EQ(shown.sound, "message-new-instant");
}

TEST(NotificationContent, SoundNamesStayInsideTheSoundTheme) {
  const struct {
    std::string requested;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"NSUserNotificationDefaultSoundName", "message-new-instant"},
      {"bell", "bell"},
      {"complete", "complete"},
      {"dialog-warning.oga", "dialog-warning.oga"},
      {"../../../home/user/x", "message-new-instant"},
      {"/usr/share/sounds/x.oga", "message-new-instant"},
      {"a/b", "message-new-instant"},
      {".hidden", "message-new-instant"},
      {"file:///tmp/x.wav", "message-new-instant"},
      {"bell\n", "message-new-instant"},
      {"chuông", "message-new-instant"},
      {repeat("a", kMaxSoundNameCharacters), nullptr},
      {repeat("a", kMaxSoundNameCharacters + 1), "message-new-instant"},
  };
  for (const auto& c : cases) {
    // A null expectation means the requested name comes back unchanged, which spares repeating the
    // long name at the limit.
    const std::string expected = c.expected != nullptr ? c.expected : c.requested;
    EXPECT_EQ(notification_sound(c.requested), expected) << c.requested;
  }
}

}  // namespace
}  // namespace kelvora::services
