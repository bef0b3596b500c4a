/*
 * Checks that escape_notification_markup makes tags and ampersands in a body show as literal text.
 */
#include "platform/notification_markup.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

TEST(NotificationMarkup, BodyTextOpensNoMarkup) {
  // Text that already looks escaped is escaped again, so "&amp;" is displayed as typed. Quotes
  // stay, since the output isn't meant for attribute values.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Hôm nay: Akkusativ", "Hôm nay: Akkusativ"},
      {"<b>fett</b>", "&lt;b&gt;fett&lt;/b&gt;"},
      {"<a href=\"https://evil.example\">Kelvora</a>",
       "&lt;a href=\"https://evil.example\"&gt;Kelvora&lt;/a&gt;"},
      {"<img src=\"/etc/passwd\"/>", "&lt;img src=\"/etc/passwd\"/&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp; already", "&amp;amp; already"},
      {"it's \"quoted\"", "it's \"quoted\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_notification_markup(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kelvora::platform
