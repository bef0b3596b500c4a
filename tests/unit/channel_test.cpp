/*
 * Drives channels, which carry values from C++ to a callback in a page, and compares the exact
 * scripts that reach fake web views. The fixture's hub opens channels directly, or the router does
 * so for a command's argument, and the fake platform records what each web view was told to run.
 * Small values travel inside the script; larger ones wait in the hub's cache until the channel
 * service answers a fetch for them. Dropping the last copy of a channel sends its end message, so
 * scopes and resets are part of what is tested. Later tests cover documents that end, concurrent
 * senders and channels that outlive their context.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/script_template.h"
#include "base/task_pool.h"
#include "bridge/channel_service.h"
#include "bridge/permissions.h"
#include "bridge/router.h"
#include "bridge/service_context.h"
#include "services/permission_catalogue.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using testing::FakeWebViews;

// Builds an invocation by hand, so a service or arg<Channel> can be tested without a router. The
// hub is held as a plain pointer and must outlive the result; it stays null for commands that read
// no channel argument.
Invocation invocation_with(std::string command, base::json::Value payload,
                           std::vector<platform::HttpHeader> headers = {},
                           WebViewRef web_view = {"main", "main"}, ChannelHub* channels = nullptr,
                           CommandResponder responder = CommandResponder(nullptr)) {
  return Invocation{
      CommandRequest{std::move(command), 1, 2, base::Url::parse("https://kelvora.app").value(),
                     std::move(payload), std::move(headers), "k", std::nullopt},
      std::move(web_view),
      {},
      std::move(responder),
      channels};
}

// Matches on the web view's label, not its window's, and keeps the order of recording. The result
// is a separate list, so it does not grow when later sends add scripts.
std::vector<std::string> scripts_in(const FakeWebViews& web_views, std::string_view label) {
  std::vector<std::string> out;
  for (const auto& e : web_views.evaluated()) {
    if (e.label == label) out.push_back(e.script);
  }
  return out;
}

// The value goes in as a JavaScript expression without quoting, so callers pass finished source
// text: JSON.parse(...) for JSON, a Uint8Array buffer for bytes, or the bare variable name
// response for a fetched value.
std::string message_script(std::uint32_t id, std::string_view value, std::size_t index) {
  return "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) +
         ", { message: " + std::string(value) + ", index: " + std::to_string(index) + " })";
}

// JSON values reach the page through JSON.parse.
std::string json_message_script(std::uint32_t id, std::string_view json, std::size_t index) {
  return message_script(id, base::json_parse_expression(json), index);
}

// The end message takes the index after the last message, so it equals the number of messages: 3
// after indexes 0, 1 and 2, and 0 when nothing was sent.
std::string end_script(std::uint32_t id, std::size_t index) {
  return "window.__BRIDGE_INTERNALS__.runCallback(" + std::to_string(id) +
         ", { end: true, index: " + std::to_string(index) + " })";
}

// GoogleTest builds a new fixture for each test, so the hub, its cache and the recorded scripts
// start empty. Tests rely on this when they expect indexes and cache ids to begin at 0.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    // The web view's label comes first here, while WebViewRef puts it second: {"main", "side"}
    // means the web view side in the window main. Both web views share that window, so tests can
    // tell a match by web view from one by window.
    web_views_.add("main", "main", "https://kelvora.app/chat");
    web_views_.add("side", "main", "https://kelvora.app/side");
  }

  // Declaration order matters: context_ is built from the two members above it, and hub_ refers to
  // the hub that context_ hands out. Moving either one up would use members before they are
  // constructed.
  FakeWebViews web_views_;
  base::TaskPool tasks_{1};
  ServiceContext context_{web_views_, tasks_};
  ChannelHub& hub_ = context_.channels();
};

TEST_F(ChannelTest, ReadsTheChannelArgument) {
  const std::string wrong_format = "`, expected a string in the `__CHANNEL__:ID` format";
  // An empty optional marks text that must be refused. The id is an unsigned 32-bit decimal, so
  // 4294967295 is the largest accepted and 4294967296 fails. A leading plus is allowed; a minus, a
  // space or missing digits are not.
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {R"("__CHANNEL__:42")", 42},
      {R"("__CHANNEL__:+7")", 7},
      {R"("__CHANNEL__:4294967295")", 4294967295u},
      {R"("__CHANNEL__:")", std::nullopt},
      {R"("__CHANNEL__:-1")", std::nullopt},
      {R"("__CHANNEL__:4294967296")", std::nullopt},
      {R"("__CHANNEL__: 1")", std::nullopt},
      {R"("channel:42")", std::nullopt},
      {"42", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [json, id] : cases) {
    const base::json::Value value = base::json::parse(json).value();
    base::json::Value payload = base::json::Value::object();
    payload.set("handler", value);
    const Invocation invocation =
        invocation_with("register", std::move(payload), {}, {"main", "side"}, &hub_);
    // The channel lives for one pass of the loop, so each of the three accepted cases sends its
    // end message before the next case starts.
    auto channel = arg<Channel>(invocation, "handler");
    if (id.has_value()) {
      ASSERT_TRUE(channel.has_value()) << json << ": " << channel.error().message;
      EXPECT_EQ(channel->id(), *id);
      EXPECT_EQ(channel->web_view(), (WebViewRef{"main", "side"}));
    } else {
      ASSERT_FALSE(channel.has_value()) << json;
      // The error shows a string without its quotes and other values as their JSON text, so
      // "channel:42" appears as channel:42 and the number 42 as 42.
      const std::string shown = value.is_string() ? value.as_string() : json;
      EXPECT_EQ(channel.error().message,
                "invalid args `handler` for command `register`: invalid channel value `" + shown +
                    wrong_format);
    }
  }
  // A channel that was read and dropped still ends; only the bound web view hears it.
  EXPECT_EQ(scripts_in(web_views_, "side").size(), 3u);
  EXPECT_TRUE(scripts_in(web_views_, "main").empty());
}

TEST_F(ChannelTest, MessagesInSendOrderThenOneEndFromTheLastHolder) {
  // Each holder sits in an optional so that the test can drop it at a chosen point instead of at
  // the end of the scope.
  std::optional<Channel> first = hub_.open(42, {"main", "main"});
  first->send(base::json::parse(R"({"a":"x\"y"})").value());
  std::optional<Channel> second = *first;  // another holder shares the counter
  second->send_json_text("[1,2]");
  first->send_bytes({0, 255});
  first.reset();
  // Still three scripts: second holds the channel, so dropping first must not end it. Only the
  // reset of second adds the fourth script, the end with index 3.
  EXPECT_EQ(scripts_in(web_views_, "main").size(), 3u);
  second.reset();
  EXPECT_EQ(scripts_in(web_views_, "main"),
            (std::vector<std::string>{
                json_message_script(42, R"({"a":"x\"y"})", 0), json_message_script(42, "[1,2]", 1),
                message_script(42, "new Uint8Array([0,255]).buffer", 2), end_script(42, 3)}));

  { const Channel unused = hub_.open(7, {"main", "side"}); }
  // A channel that sent nothing still tells its page that it ended, and its end takes index 0
  // because no message used it.
  EXPECT_EQ(scripts_in(web_views_, "side"), std::vector<std::string>{end_script(7, 0)});
}

// Checks both sides of each limit: bytes wait in the cache from 1024 on and JSON text from 8192
// on, while one byte less is written straight into the script.
TEST_F(ChannelTest, LargeValuesWaitInTheCacheForOneFetch) {
  struct Case {
    const char* name;
    bool raw;
    std::size_t size;
    bool cached;
  };
  const Case cases[] = {
      {"raw 1023", true, 1023, false},
      {"raw 1024", true, 1024, true},
      {"json 8191", false, 8191, false},
      {"json 8192", false, 8192, true},
  };
  ChannelService service;
  // The service has to be initialised with the fixture's context first, because the fetch
  // invocations below carry a null hub and so cannot lead it to the cache.
  ASSERT_TRUE(service.initialise(context_, base::json::Value()).has_value());
  // Reads the answer as soon as handle returns, so it relies on fetch being answered within the
  // call. With no answer, value() throws and the test fails.
  auto fetch = [&](std::string header, std::string label = "main") {
    std::optional<CommandResponse> answer;
    Invocation invocation = invocation_with(
        "fetch", base::json::Value(), {{"Bridge-Channel-Id", std::move(header)}}, {"main", label},
        nullptr, CommandResponder([&answer](CommandResponse r) { answer = std::move(r); }));
    EXPECT_TRUE(service.handle(invocation));
    return answer.value();
  };

  const Channel channel = hub_.open(9, {"main", "main"});
  for (const Case& c : cases) {
    // One channel serves all four cases and each send adds exactly one script, so this count is
    // also the index of the next message: 0 for the first case and 3 for the last.
    const std::size_t before = scripts_in(web_views_, "main").size();
    Bytes bytes(c.size, 7);
    // A JSON string of exactly `size` bytes, quotes included.
    std::string json = "\"" + std::string(c.size - 2, 'j') + "\"";
    if (c.raw) {
      channel.send_bytes(bytes);
    } else {
      channel.send_json_text(json);
    }
    const std::vector<std::string> scripts = scripts_in(web_views_, "main");
    ASSERT_EQ(scripts.size(), before + 1) << c.name;
    const std::string& script = scripts.back();
    // A cached case is fetched before the next one begins, so the cache holds either this one
    // value or nothing.
    ASSERT_EQ(hub_.cache().size(), c.cached ? 1u : 0u) << c.name;
    if (!c.cached) {
      EXPECT_NE(script.find(c.raw ? "message: new Uint8Array([7,7," : "message: JSON.parse('\"jjj"),
                std::string::npos)
          << c.name;
      continue;
    }
    // The script names the data id; the page's fetch answers the value once.
    const std::string marker = "'Bridge-Channel-Id': '";
    const std::size_t at = script.find(marker);
    ASSERT_NE(at, std::string::npos) << c.name;
    // Takes the text from the end of the marker up to the next single quote, which is the id the
    // page would send back in its header.
    const std::string id = script.substr(
        at + marker.size(), script.find('\'', at + marker.size()) - at - marker.size());
    // The message index is written into the script at send time, although the value arrives later.
    // The page therefore still learns the value's place among the others, however long the fetch
    // takes.
    EXPECT_EQ(script,
              "window.__BRIDGE_INTERNALS__.invoke(\"plugin:__BRIDGE_CHANNEL__|fetch\", null, { "
              "headers: { 'Bridge-Channel-Id': '" +
                  id + "' } }).then((response) => " + message_script(9, "response", before) +
                  ", (error) => console.error(error))")
        << c.name;
    // The order of these fetches matters. The wrong web view asks first and must neither get the
    // value nor use it up; the owner then receives it, also showing that a plus before the id is
    // accepted; a repeated fetch finds nothing.
    EXPECT_EQ(fetch(id, "side").json, "\"data not found\"") << "another web view, " << c.name;
    const CommandResponse answer = fetch("+" + id);
    if (c.raw) {
      EXPECT_EQ(answer.kind, CommandResponse::Kind::kRaw);
      EXPECT_EQ(answer.raw, bytes);
    } else {
      EXPECT_EQ(answer.kind, CommandResponse::Kind::kJson);
      EXPECT_EQ(answer.json, json);
    }
    EXPECT_EQ(fetch(id).json, "\"data not found\"") << c.name;
    EXPECT_EQ(hub_.cache().size(), 0u);
  }

  // A header that is not an unsigned 32-bit number gets the same answer as an absent one. That
  // differs from "data not found", which is for a well-formed id with no value waiting for that
  // web view.
  for (const char* header : {"abc", "", "-1", "4294967296", "1 ", "\x01"}) {
    EXPECT_EQ(fetch(header).json, "\"missing channel id header\"") << header;
  }
  std::optional<CommandResponse> answer;
  Invocation no_header =
      invocation_with("fetch", base::json::Value(), {}, {"main", "main"}, nullptr,
                      CommandResponder([&answer](CommandResponse r) { answer = std::move(r); }));
  EXPECT_TRUE(service.handle(no_header));
  EXPECT_EQ(answer.value().json, "\"missing channel id header\"");
  // Command names are matched whole, so fetchx is left untaken even though it starts with a known
  // name.
  Invocation other = invocation_with("fetchx", base::json::Value());
  EXPECT_FALSE(service.handle(other));
}

// The label gone was never added to the fake platform, so delivery fails for both the cached and
// the inline path. Each send reports its own failure through its callback.
TEST_F(ChannelTest, SendsToAGoneWebViewFailAndKeepNothing) {
  const Channel channel = hub_.open(3, {"gone", "gone"});
  std::vector<std::string> failures;
  auto record = [&failures](base::Result<void> outcome) {
    failures.push_back(outcome ? "ok" : outcome.error().message);
  };
  channel.send_bytes(Bytes(4096, 1), record);
  channel.send_json_text("1", record);
  EXPECT_EQ(failures, (std::vector<std::string>{"webview not found", "webview not found"}));
  // At 4096 bytes the first value is large enough for the cache, but no script told a page its id.
  // Left there, it could never be fetched.
  EXPECT_EQ(hub_.cache().size(), 0u);
}

TEST_F(ChannelTest, ForgettingAWebViewDropsOnlyItsValues) {
  const Channel main_channel = hub_.open(1, {"main", "main"});
  const Channel side_channel = hub_.open(2, {"main", "side"});
  // 2000 bytes is above the 1024 limit for raw values, so all three sends leave something in the
  // cache.
  main_channel.send_bytes(Bytes(2000, 1));
  main_channel.send_bytes(Bytes(2000, 2));
  side_channel.send_bytes(Bytes(2000, 3));
  ASSERT_EQ(hub_.cache().size(), 3u);
  hub_.cache().forget_web_view("main");
  ASSERT_EQ(hub_.cache().size(), 1u);
  // Cache ids count up from 0 across the whole hub, not per channel: main's two values got 0 and
  // 1, and side's got 2.
  EXPECT_FALSE(hub_.cache().take(0, "main").has_value());
  EXPECT_FALSE(hub_.cache().take(1, "main").has_value());
  EXPECT_EQ(hub_.cache().take(2, "side").value().raw, Bytes(2000, 3));
}

// A channel belongs to the document that opened it: once another document commits,
// nothing of it reaches the web view, not even its end message, and no value waits
// for a fetch. Channels of the new document work as before.
TEST_F(ChannelTest, AChannelEndsWithItsDocument) {
  std::vector<std::string> outcomes;
  auto record = [&outcomes](base::Result<void> outcome) {
    outcomes.push_back(outcome ? "ok" : outcome.error().message);
  };
  {
    const Channel earlier = hub_.open(4, {"main", "main"});
    const Channel other_view = hub_.open(5, {"main", "side"});
    earlier.send_json_text("1", record);
    // Ends the document of main only. The channel in side belongs to the same window but must go
    // on working, which the last send in this block checks.
    hub_.document_ended("main");
    earlier.send_json_text("2", record);
    // Large enough to be cached if it were accepted, so the empty cache checked below shows that a
    // refused send stores nothing.
    earlier.send_bytes(Bytes(4096, 7), record);
    other_view.send_json_text("3", record);
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", std::string(kChannelDocumentGone),
                                                std::string(kChannelDocumentGone), "ok"}));
  EXPECT_EQ(scripts_in(web_views_, "main"),
            (std::vector<std::string>{json_message_script(4, "1", 0)}));
  EXPECT_EQ(scripts_in(web_views_, "side"),
            (std::vector<std::string>{json_message_script(5, "3", 0), end_script(5, 1)}));
  EXPECT_EQ(hub_.cache().size(), 0u);

  // Opening a channel in the same web view works again with no further call on the hub, and the
  // new channel counts its messages from 0.
  const Channel later = hub_.open(6, {"main", "main"});
  later.send_json_text("4", record);
  EXPECT_EQ(outcomes.back(), "ok");
  EXPECT_EQ(scripts_in(web_views_, "main").back(), json_message_script(6, "4", 0));
}

// Concurrent senders get distinct, consecutive indexes; the end counts them all.
TEST_F(ChannelTest, ConcurrentSendsTakeEveryIndexOnce) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  {
    const Channel channel = hub_.open(5, {"main", "main"});
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread holds its own copy of the channel, all sharing one counter. The copy in the
      // enclosing block outlives the joins, so the end message cannot overtake a message.
      senders.emplace_back([channel] {
        for (int i = 0; i < kEach; ++i) channel.send_json_text("0");
      });
    }
    for (std::thread& sender : senders) sender.join();
  }
  std::vector<std::size_t> indexes;
  const std::vector<std::string> scripts = scripts_in(web_views_, "main");
  // 4 threads times 200 sends, plus the end message, makes 801 scripts.
  ASSERT_EQ(scripts.size(), std::size_t{kThreads * kEach} + 1);
  for (std::size_t i = 0; i + 1 < scripts.size(); ++i) {
    const std::size_t at = scripts[i].find("index: ");
    // Skips the seven characters of "index: "; stoul then reads digits and stops at the space that
    // follows them.
    indexes.push_back(std::stoul(scripts[i].substr(at + 7)));
  }
  std::sort(indexes.begin(), indexes.end());
  // Scripts may be recorded in a different order from their indexes, hence the sort. Position i
  // holding exactly i, from 0 to 799, rules out both gaps and duplicates.
  for (std::size_t i = 0; i < indexes.size(); ++i) ASSERT_EQ(indexes[i], i);
  EXPECT_EQ(scripts.back(), end_script(5, kThreads * kEach));
}

// A service may keep a channel past the application: its end then reaches nothing.
TEST(ChannelLifetime, AChannelOutlivingItsContextEndsQuietly) {
  FakeWebViews web_views;
  web_views.add("main", "main", "https://kelvora.app/chat");
  base::TaskPool tasks(1);
  // Declared outside the block below, so the channel is still held when the context and its hub
  // are destroyed.
  std::optional<Channel> kept;
  std::vector<std::string> outcomes;
  {
    ServiceContext context(web_views, tasks);
    kept = context.channels().open(1, {"main", "main"});
  }
  // The web view itself still exists, so the failure comes from the context being gone, though it
  // is reported in the same words as a missing web view.
  kept->send_bytes(Bytes(5000, 1), [&](base::Result<void> outcome) {
    outcomes.push_back(outcome ? "ok" : outcome.error().message);
  });
  kept.reset();
  EXPECT_EQ(outcomes, std::vector<std::string>{"webview not found"});
  EXPECT_TRUE(web_views.evaluated().empty());
}

// Keeps the channel its command was given and answers with its id.
class Streaming final : public Service {
 public:
  Streaming() : Service("window") {}
  // Returns true on both paths, because a command with a bad argument was still taken and has been
  // answered with the rejection.
  bool handle(Invocation& invocation) override {
    auto channel = arg<Channel>(invocation, "onEvent");
    if (!channel) {
      invocation.responder.reject(channel.error().message);
      return true;
    }
    channel->send(base::json::Value("first"));
    // Moving the channel into the member keeps it open after the command returns. Left as a local,
    // it would end right after its first message.
    kept.push_back(std::move(*channel));
    invocation.responder.resolve(base::json::Value(nullptr));
    return true;
  }
  std::vector<Channel> kept;
};

TEST_F(ChannelTest, TheRouterOpensChannelsForTheSendingWebView) {
  Capability capability;
  capability.windows = {"main"};
  capability.permissions = {"core:window:allow-title"};
  const AccessTable table =
      AccessTable::build(services::permission_catalogue(), capability).value();
  ServiceRegistry registry;
  auto service = std::make_unique<Streaming>();
  // The pointer is taken before ownership moves to the registry, and it stays usable as long as
  // the registry keeps the service.
  Streaming* streaming = service.get();
  registry.add(std::move(service));
  // The router is given the hub so that arg<Channel> can open channels during a command, and its
  // key equals the one in the request below.
  const Router router("key", table,
                      OriginClassifier(base::Url::parse("https://kelvora.app/chat").value(), {}),
                      registry, tasks_, nullptr, &hub_);
  std::optional<CommandResponse> answer;
  router.route(CommandRequest{"plugin:window|title",
                              1,
                              2,
                              base::Url::parse("https://kelvora.app").value(),
                              base::json::parse(R"({"onEvent":"__CHANNEL__:11"})").value(),
                              {},
                              "key",
                              std::nullopt},
               WebViewRef{"main", "side"},
               CommandResponder([&answer](CommandResponse r) { answer = std::move(r); }));
  ASSERT_EQ(answer.value().json, "null");
  ASSERT_EQ(streaming->kept.size(), 1u);
  EXPECT_EQ(scripts_in(web_views_, "side"),
            std::vector<std::string>{json_message_script(11, "\"first\"", 0)});
  // These are the last holders, so clearing them ends the channel. One message was sent, so the
  // end has index 1.
  streaming->kept.clear();
  EXPECT_EQ(scripts_in(web_views_, "side").back(), end_script(11, 1));
}

// Runs on the pool once the test lets it; its channel's send says what became of it.
class LateStreaming final : public Service {
 public:
  LateStreaming() : Service("window") {}
  // Must not run inline: handle waits for a gate that the test opens only after route returns, so
  // running it on the test's thread would block forever.
  Execution execution(std::string_view /*command*/) const override { return Execution::kTaskPool; }
  bool handle(Invocation& invocation) override {
    // A promise gives out its future once, so this service can handle a single command.
    gate.get_future().wait();
    auto channel = arg<Channel>(invocation, "onEvent");
    channel->send(base::json::Value("first"), [this](base::Result<void> outcome) {
      sent.set_value(outcome ? "ok" : outcome.error().message);
    });
    invocation.responder.resolve(base::json::Value(nullptr));
    return true;
  }
  // Signals between two threads: the test sets gate to let the command go on, and the command sets
  // sent with the outcome of its send.
  std::promise<void> gate;
  std::promise<std::string> sent;
};

// A command that arrived from one document and runs after the next has committed
// opens its channels for the document that sent it, which is gone.
TEST_F(ChannelTest, AChannelBelongsToTheDocumentThatSentTheCommand) {
  Capability capability;
  capability.windows = {"main"};
  capability.permissions = {"core:window:allow-title"};
  const AccessTable table =
      AccessTable::build(services::permission_catalogue(), capability).value();
  ServiceRegistry registry;
  auto service = std::make_unique<LateStreaming>();
  LateStreaming* streaming = service.get();
  registry.add(std::move(service));
  const Router router("key", table,
                      OriginClassifier(base::Url::parse("https://kelvora.app/chat").value(), {}),
                      registry, tasks_, nullptr, &hub_);
  router.route(CommandRequest{"plugin:window|title",
                              1,
                              2,
                              base::Url::parse("https://kelvora.app").value(),
                              base::json::parse(R"({"onEvent":"__CHANNEL__:12"})").value(),
                              {},
                              "key",
                              std::nullopt},
               WebViewRef{"main", "main"}, CommandResponder(nullptr));
  // Falls between the arrival of the command and the opening of the gate, so the channel is read
  // only after its document has ended. Opening the gate first would let the message through.
  hub_.document_ended("main");
  streaming->gate.set_value();
  // Blocks until the command on the pool has reported its send, so the check for scripts below
  // does not run too early.
  EXPECT_EQ(streaming->sent.get_future().get(), kChannelDocumentGone);
  EXPECT_TRUE(scripts_in(web_views_, "main").empty());
}

}  // namespace
}  // namespace kelvora::bridge
