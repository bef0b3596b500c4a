/*
 * Checks how an address for a window is resolved against the application's base address, and which
 * addresses count as the application's own origin. Both functions take the base as a parsed Url,
 * so each test parses it first.
 */
#include "platform/page_address.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

// Exactly `index.html` stands for the base itself, with its query and fragment. Other texts follow
// the usual URL rules: `settings` replaces the last segment of /chat but is added after /chat/,
// and `./index.html` becomes /index.html.
TEST(PageAddress, ResolvesAgainstTheBaseAddress) {
  struct Case {
    const char* base;
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://kelvora.app/chat", "index.html", "https://kelvora.app/chat"},
      {"http://localhost:9003/chat", "index.html", "http://localhost:9003/chat"},
      {"https://kelvora.app/chat?x=1#y", "index.html", "https://kelvora.app/chat?x=1#y"},
      {"https://kelvora.app/chat", "https://example.org/a?b", "https://example.org/a?b"},
      {"https://kelvora.app/chat", "mailto:a@b.c", "mailto:a@b.c"},
      {"https://kelvora.app/chat", "settings", "https://kelvora.app/settings"},
      {"https://kelvora.app/chat/", "settings", "https://kelvora.app/chat/settings"},
      {"https://kelvora.app/chat", "./index.html", "https://kelvora.app/index.html"},
      {"https://kelvora.app/chat", "/lesson/1?q=a b", "https://kelvora.app/lesson/1?q=a%20b"},
      {"https://kelvora.app/chat", "?tab=2", "https://kelvora.app/chat?tab=2"},
      {"https://kelvora.app/chat", "//cdn.kelvora.app/x", "https://cdn.kelvora.app/x"},
      {"https://kelvora.app/chat", "", "https://kelvora.app/chat"},
  };
  for (const auto& c : cases) {
    auto base = base::Url::parse(c.base);
    ASSERT_TRUE(base.has_value()) << c.base;
    auto resolved = resolve_page_address(c.url, *base);
    ASSERT_TRUE(resolved.has_value()) << c.url << ": " << resolved.error().message;
    EXPECT_EQ(resolved->href(), c.expected) << c.base << " + " << c.url;
  }
  auto base = base::Url::parse("https://kelvora.app/chat");
  // The bracket of the IPv6 host is left open, so the address cannot be parsed. The error has to
  // name the refused text.
  auto bad = resolve_page_address("http://[::1", *base);
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("http://[::1"), std::string::npos);
}

TEST(PageAddress, AppOriginIsSchemeHostAndPort) {
  auto base = base::Url::parse("http://localhost:9003/chat");
  ASSERT_TRUE(base.has_value());
  EXPECT_TRUE(is_app_origin("http://localhost:9003/other?x", *base));
  // Host names are compared without regard to case.
  EXPECT_TRUE(is_app_origin("http://LOCALHOST:9003/", *base));
  EXPECT_FALSE(is_app_origin("https://localhost:9003/chat", *base));
  EXPECT_FALSE(is_app_origin("http://localhost:9004/chat", *base));
  EXPECT_FALSE(is_app_origin("http://127.0.0.1:9003/chat", *base));
  // An address without a host and a text that is no address both answer false instead of failing.
  EXPECT_FALSE(is_app_origin("about:blank", *base));
  EXPECT_FALSE(is_app_origin("not a url", *base));
  auto production = base::Url::parse("https://kelvora.app/chat");
  // 443 is the default port of https, so writing it out does not change the origin.
  EXPECT_TRUE(is_app_origin("https://kelvora.app:443/x", *production));
  EXPECT_FALSE(is_app_origin("https://evil.kelvora.app/chat", *production));
}

}  // namespace
}  // namespace kelvora::platform
