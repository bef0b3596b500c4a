/*
 * Checks how links in the program's own URL scheme get from the system to a page. The settings
 * name the schemes, deep_links_of() picks and normalises the links that belong to them, and
 * DeepLinkService keeps the latest set and emits it through the task pool to listening pages.
 * bound_opened_urls() limits how many links, and how long, are taken over at once. The service
 * test that looks at scripts has to finish the pool first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/task_pool.h"
#include "bridge/event_hub.h"
#include "platform/opened_urls.h"
#include "services/deep_link_service.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::services {
namespace {

using testing::call_service;

DeepLinkSettings kelvora_settings() {
  return read_deep_link_settings(
             base::json::parse(R"({"desktop":{"schemes":["kelvora"]}})").value())
      .value();
}

TEST(DeepLinkSettings, ReadsOneEntryOrAListAndRefusesAHostWithAScheme) {
  struct Case {
    const char* block;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"null", nullptr},
      {R"({"desktop":{"schemes":["kelvora"]}})", nullptr},
      {R"({"desktop":[{"schemes":["a"]},{"name":"b","schemes":["b"],"role":"Viewer"}]})", nullptr},
      {R"({"mobile":[{"host":"kelvora.app","path-prefix":["/x"],"appLink":true}]})", nullptr},
      {R"({"desktop":{"schemes":"kelvora"}})",
       "invalid type: string \"kelvora\", expected a sequence"},
      {R"({"mobile":[{"host":"https://kelvora.app"}]})",
       "host `https://kelvora.app` cannot start with a scheme, please remove the `https://` "
       "prefix"},
      {R"({"mobile":[{"scheme":["https"]}]})", "missing field `host`"},
  };
  for (const Case& c : cases) {
    auto read = read_deep_link_settings(base::json::parse(c.block).value());
    if (c.error == nullptr) {
      EXPECT_TRUE(read.has_value()) << c.block << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read.has_value()) << c.block;
      EXPECT_EQ(read.error().message, c.error) << c.block;
    }
  }
  auto list = read_deep_link_settings(
      base::json::parse(R"({"desktop":[{"schemes":["a"]},{"schemes":["B"]}]})").value());
  ASSERT_TRUE(list.has_value());
  // Schemes match without regard to case, whichever side has the capitals, and as a whole: ab does
  // not pass for a or b.
  EXPECT_TRUE(list->is_own_scheme("b:x"));
  EXPECT_TRUE(list->is_own_scheme("A://x"));
  EXPECT_FALSE(list->is_own_scheme("ab:x"));
}

TEST(DeepLinks, OnlyOurSchemeCountsAndWhatDoesNotParseIsDropped) {
  const DeepLinkSettings settings = kelvora_settings();
  struct Case {
    std::vector<std::string> opened;
    // No value means that nothing opened was ours; an empty list means that something was, but
    // none of it parsed. The service treats them differently: the first leaves the current links
    // alone, the second replaces them.
    std::optional<std::vector<std::string>> links;
  };
  // Links come back in parsed form: the scheme in lower case and ä as its UTF-8 bytes %C3%A4, but
  // with the host's capitals kept. Order and duplicates stay as given, and a bare kelvora without
  // a colon is not a link.
  const Case cases[] = {
      {{"kelvora://a/b?c#d"}, {{"kelvora://a/b?c#d"}}},
      {{"KELVORA://Host/ä"}, {{"kelvora://Host/%C3%A4"}}},
      {{"https://kelvora.app/", "file:///tmp/x", "kelvora"}, std::nullopt},
      {{"kelvora://[::1", "kelvora:x"}, {{"kelvora:x"}}},
      {{"kelvora://[::1"}, {std::vector<std::string>{}}},
      {{"kelvora://b", "https://x/", "kelvora://a", "kelvora://b"},
       {{"kelvora://b", "kelvora://a", "kelvora://b"}}},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deep_links_of(settings, c.opened), c.links) << ::testing::PrintToString(c.opened);
  }
}

TEST(DeepLinks, HandOversAreBounded) {
  std::vector<std::string> opened;
  opened.emplace_back("kelvora://" + std::string(platform::kMaxOpenedUrlBytes - 10, 'a'));
  opened.emplace_back("kelvora://" + std::string(platform::kMaxOpenedUrlBytes - 9, 'a'));
  opened.emplace_back("kelvora://\xC3\x28");
  for (int i = 0; i < 20; ++i) opened.push_back("kelvora://" + std::to_string(i));
  const auto kept = platform::bound_opened_urls(opened);
  // The over-long link and the one with invalid UTF-8 are dropped before counting. The long link
  // takes one place and 0 to 14 take fifteen, which makes the limit 16; had the dropped ones
  // counted, the list would end at 12.
  ASSERT_EQ(kept.size(), platform::kMaxOpenedUrls);
  EXPECT_EQ(kept[0].size(), platform::kMaxOpenedUrlBytes);
  EXPECT_EQ(kept[1], "kelvora://0");
  EXPECT_EQ(kept.back(), "kelvora://14");
}

struct DeepLinkServiceTest : ::testing::Test {
  DeepLinkServiceTest() {
    views.add("main", "main", "https://kelvora.app/chat");
    const auto settings = base::json::parse(R"({"desktop":{"schemes":["kelvora"]}})").value();
    EXPECT_TRUE(service.initialise(context, settings).has_value());
    // A page that listens for the links.
    context.events().listeners().add("main", std::string(kNewUrlEvent),
                                     bridge::ListenerTarget::any(), 4);
  }

  // The context is built from views and tasks, so it has to be declared after them.
  testing::FakeWebViews views;
  base::TaskPool tasks{2};
  bridge::ServiceContext context{views, tasks};
  DeepLinkService service;
};

TEST_F(DeepLinkServiceTest, EmitsToPagesThenKeepsTheLinksCurrent) {
  EXPECT_EQ(call_service(service, "get_current").text, "null");
  const std::vector<std::string> opened = {"kelvora://a", "kelvora://[", "kelvora://b"};
  service.on_open_urls(opened);
  // Current at once, before the page has even been told.
  EXPECT_EQ(call_service(service, "get_current").text, R"(["kelvora://a","kelvora://b"])");
  // A foreign link alone changes nothing and emits nothing, which is why three calls lead to two
  // scripts.
  const std::vector<std::string> foreign = {"https://example.com/"};
  service.on_open_urls(foreign);
  const std::vector<std::string> broken = {"kelvora://["};
  service.on_open_urls(broken);
  EXPECT_EQ(call_service(service, "get_current").text, "[]");
  // Emission runs on the pool; without this wait the record could still be short of scripts.
  tasks.finish();
  const auto evaluated = views.evaluated();
  ASSERT_EQ(evaluated.size(), 2u);
  EXPECT_EQ(evaluated[0].script,
            bridge::delivery_script(kNewUrlEvent, R"(["kelvora://a","kelvora://b"])", {4}));
  EXPECT_EQ(evaluated[1].script, bridge::delivery_script(kNewUrlEvent, "[]", {4}));
}

TEST_F(DeepLinkServiceTest, RegistrationIsNotForThisPlatformAndOtherNamesAreNotTaken) {
  for (const char* command : {"register", "unregister", "is_registered"}) {
    auto answer = call_service(service, command, R"({"protocol":"kelvora"})");
    EXPECT_EQ(answer.ok, false);
    EXPECT_EQ(answer.text, "unsupported platform");
    EXPECT_EQ(service.execution(command), bridge::Execution::kTaskPool);
  }
  // The argument is read before the platform answer is given, so a missing protocol is reported as
  // an argument error.
  auto missing = call_service(service, "register");
  EXPECT_EQ(missing.text,
            "invalid args `protocol` for command `register`: command register missing required "
            "key protocol");
  EXPECT_FALSE(call_service(service, "open").taken);
}

}  // namespace
}  // namespace kelvora::services
