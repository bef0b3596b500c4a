/*
 * Commands from a page are driven through an IpcEndpoint by its two routes, scheme requests and
 * posted text messages, and one asset request is sent too. The fixture puts a router with an
 * access table and two services behind the endpoint. Scheme answers are gathered in a ResponseLog,
 * while answers to posted messages show up as scripts evaluated in the fake web views. Body
 * readers that record their calls show how much is read before a command is admitted. Two tests
 * build their own endpoint with a task pool, and these must run the fake main thread's pending
 * work until the answer comes.
 */
#include "bridge/ipc_endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "bridge/app_service.h"
#include "bridge/channel_service.h"
#include "bridge/permissions.h"
#include "bridge/posted_message.h"
#include "services/permission_catalogue.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

// The router is built with this key, and requests and messages carry it to be admitted. The wrong
// keys used below are also 20 characters long, so they are refused for their contents and not for
// their length.
constexpr std::string_view kKey = "key-of-this-run-0000";

class IpcEndpointTest : public ::testing::Test {
 protected:
  // endpoint_ gets neither a pool nor a main thread here, so it answers before its handle call
  // returns, even for a message of a megabyte. Tests of the pooled path pass both to an endpoint
  // of their own.
  IpcEndpointTest()
      : table_(
            AccessTable::build(services::permission_catalogue(), application_capability()).value()),
        router_(std::string(kKey), table_,
                OriginClassifier(base::Url::parse("https://kelvora.app/chat").value(),
                                 {"ipc", "bridge"}),
                registry_, tasks_),
        endpoint_(router_, web_views_) {
    registry_.add(std::make_unique<AppService>(AppInfo{"0.2.0", "Kelvora", "app.kelvora.desktop"}));
    registry_.add(std::make_unique<ChannelService>());
    web_views_.add("main", "main", "https://kelvora.app/chat");
  }

  // Builds a request that succeeds as a POST: the path decodes to the command plugin:app|version,
  // and the key and origin are the accepted ones. Tests then spoil one part at a time, so a
  // refusal can be traced to that part.
  platform::SchemeRequest request(std::string method, std::string web_view = "main") {
    platform::SchemeRequest r;
    r.method = std::move(method);
    r.url = "ipc://localhost/plugin%3Aapp%7Cversion";
    r.headers = {{"Content-Type", "application/json"},
                 {"Bridge-Callback", "1"},
                 {"Bridge-Error", "2"},
                 {"Bridge-Invoke-Key", std::string(kKey)},
                 {"Origin", "https://kelvora.app"}};
    r.web_view_label = std::move(web_view);
    return r;
  }

  // Collects the answers as soon as handle_ipc returns, which works because endpoint_ has no pool
  // to defer to. Returning a list lets a test tell no answer from one answer and from a repeated
  // one.
  std::vector<platform::SchemeResponse> send(const platform::SchemeRequest& r) {
    testing::ResponseLog log;
    endpoint_.handle_ipc(r, log.responder());
    return log.responses();
  }

  static std::string body(const platform::SchemeResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }

  // Sends text down the fallback route as if from the view "main". Nothing is returned: the effect
  // has to be looked up in web_views_.evaluated(), which keeps growing through a test.
  void post(std::string text, std::string frame = "https://kelvora.app/chat") {
    endpoint_.handle_message(
        platform::ScriptMessage::of_text(std::move(text), std::move(frame), "main"));
  }

  // Members are initialised in the order declared, whatever the constructor's list says. router_
  // is built from table_, registry_ and tasks_, and endpoint_ from router_ and web_views_, so each
  // must stay below what it is given; destruction then runs in the reverse order.
  ServiceRegistry registry_;
  AccessTable table_;
  base::TaskPool tasks_{1};
  Router router_;
  testing::FakeWebViews web_views_;
  IpcEndpoint endpoint_;
};

TEST_F(IpcEndpointTest, SchemePathAnswersOnce) {
  auto answers = send(request("POST"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  // The body is JSON, so the version string arrives with its quotes.
  EXPECT_EQ(body(answers[0]), "\"0.2.0\"");

  answers = send(request("GET"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 405);
  answers = send(request("OPTIONS"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);

  // No view was added under the label "gone", so the request fails with 500 although its key,
  // origin and command are all good.
  answers = send(request("POST", "gone"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 500);
  EXPECT_EQ(body(answers[0]), "failed to acquire webview reference");
}

TEST_F(IpcEndpointTest, WrongKeyIsDroppedUnreadAndUnanswered) {
  platform::SchemeRequest r = request("POST");
  for (auto& h : r.headers) {
    if (h.name == "Bridge-Invoke-Key") h.value = "key-of-another-run-0";
  }
  // Set only if the endpoint calls read_body, so it tells a request dropped on its headers from
  // one dropped after its body was fetched.
  bool read = false;
  r.read_body = [&read]() -> base::Result<Bytes> {
    read = true;
    return Bytes{};
  };
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(send(r).empty());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("wrong invoke key"), std::string::npos);
  EXPECT_FALSE(read);
}

// A foreign page in the view holds the key too (the page scripts carry it), but
// none of its commands may run: its bodies stay unread, and it is refused as before.
TEST_F(IpcEndpointTest, ForeignPagesNeverHaveTheirBodiesRead) {
  // Counts over the whole test: the foreign origin must add nothing, the application's origin adds
  // one, and the foreign channel fetch at the end must leave it at one.
  int reads = 0;
  for (const char* origin : {"https://elsewhere.example", "https://kelvora.app"}) {
    platform::SchemeRequest r = request("POST");
    for (auto& h : r.headers) {
      if (h.name == "Origin") h.value = origin;
    }
    r.read_body = [&reads]() -> base::Result<Bytes> {
      ++reads;
      return Bytes{'{', '}'};
    };
    const auto answers = send(r);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(body(answers[0]), std::string(origin) == "https://kelvora.app"
                                    ? "\"0.2.0\""
                                    : "\"Command plugin:app|version not allowed by ACL\"");
  }
  EXPECT_EQ(reads, 1);  // the application's own page only

  // The channel fetch is admitted from any page without a grant; it reads only its
  // header, so a foreign page cannot get a body read through it either.
  platform::SchemeRequest fetch = request("POST");
  fetch.url = "ipc://localhost/plugin%3A__BRIDGE_CHANNEL__%7Cfetch";
  for (auto& h : fetch.headers) {
    if (h.name == "Origin") h.value = "https://elsewhere.example";
  }
  fetch.read_body = [&reads]() -> base::Result<Bytes> {
    ++reads;
    return Bytes{'{', '}'};
  };
  EXPECT_EQ(send(fetch).size(), 1u);
  EXPECT_EQ(reads, 1);
}

TEST_F(IpcEndpointTest, FallbackPathAnswersWithCallbackScripts) {
  const std::string message =
      R"({"cmd":"plugin:app|name","callback":7,"error":8,"payload":{},"options":null,)"
      R"("__BRIDGE_INVOKE_KEY__":")" +
      std::string(kKey) + "\"}";
  post(message);
  post(R"({"cmd":"plugin:window|show","callback":7,"error":8,"payload":{},)"
       R"("__BRIDGE_INVOKE_KEY__":")" +
       std::string(kKey) + "\"}");
  // With no `error` id there is no callback to reject, so the failure can only be reported through
  // console.error. Column 14 is the closing brace, where the object ends without a `cmd`.
  post(R"({"callback":7})");
  // Only the object form is a message: the same members as an array are refused.
  post(R"(["plugin:app|name",7,8,{},null,")" + std::string(kKey) + "\"]");
  post(message, "not a url");
  endpoint_.handle_message(
      platform::ScriptMessage::of_text(std::nullopt, "https://kelvora.app/", "main"));

  const auto scripts = web_views_.evaluated();
  // Six messages were sent but four scripts are expected: the one whose frame is not a URL and the
  // one without text leave no script at all.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].script, "window.__BRIDGE_INTERNALS__.runCallback(7, \"Kelvora\")");
  EXPECT_EQ(scripts[1].script,
            "window.__BRIDGE_INTERNALS__.runCallback(8, \"Command plugin:window|show not allowed "
            "by ACL\")");
  EXPECT_EQ(scripts[2].script, "console.error(\"missing field `cmd` at line 1 column 14\")");
  EXPECT_EQ(scripts[3].script,
            "console.error(\"a command message must be a JSON object at line 1 column 1\")");
}

// A posted text whose reads are recorded; `length` may claim more than `text` holds:
// the text is then `text`, filler and `tail`.
struct RecordedMessage {
  std::string text;
  // The length the message reports to the endpoint. It must be at least tail.size(), because the
  // start of the tail is found by an unsigned subtraction.
  std::size_t length = 0;
  std::string tail;
  std::size_t longest_read = 0;

  // The reader captures this object by pointer, so the RecordedMessage must stay alive and in
  // place for as long as the message may be read.
  platform::ScriptMessage message(std::string frame = "https://kelvora.app/chat") {
    platform::ScriptMessage m{length, nullptr, std::move(frame), "main"};
    m.read = [this](std::size_t from, std::size_t count) {
      // Keeps the largest count asked for in a single read, not the sum and not what was
      // delivered. Several small reads therefore still count as small.
      longest_read = std::max(longest_read, count);
      std::string out;
      for (std::size_t i = from; i < std::min(length, from + count); ++i) {
        // With text "ab", length 6 and tail "yz", the tail starts at 4 and the whole message reads
        // "ab", two spaces, "yz". Filler is made only for the range asked for, so a huge length
        // costs no memory by itself.
        const std::size_t tail_at = length - tail.size();
        out += i < text.size() ? text[i] : i >= tail_at ? tail[i - tail_at] : ' ';
      }
      return out;
    };
    return m;
  }
};

// Puts the command and its ids at the front and the key at the very end, with the padded payload
// between them. The admission tests depend on this order: what decides is at the two ends, and the
// bulk in the middle can stay unread.
std::string command_text(std::string_view cmd, std::string_view key, std::size_t padding) {
  return R"({"cmd":")" + std::string(cmd) + R"(","callback":7,"error":8,"options":{},)" +
         R"("payload":{"pad":")" + std::string(padding, 'x') + R"("},"__BRIDGE_INVOKE_KEY__":")" +
         std::string(key) + "\"}";
}

// The key and the page's origin are decided from the message's ends, as a request's
// headers decide on the scheme: a refused message of a megabyte is never read whole.
TEST_F(IpcEndpointTest, MessagesAreAdmittedBeforeTheirPayloadIsRead) {
  struct Case {
    std::string text;
    std::string frame;
    std::optional<std::string> answer;  // none: no answer at all
    bool read_whole;
  };
  const std::size_t mib = 1 << 20;
  // The key member is cut off from its leading comma onwards in the table below, and a brace is
  // added to close the object again. That leaves valid JSON whose only fault is the missing key.
  const std::string no_key = command_text("plugin:app|name", "", mib);
  const Case cases[] = {
      {command_text("plugin:app|name", "key-of-another-run-0", mib), "https://kelvora.app/chat",
       std::nullopt, false},
      {command_text("plugin:app|name", kKey, mib), "https://elsewhere.example/",
       R"(runCallback(8, "Command plugin:app|name not allowed by ACL"))", false},
      {no_key.substr(0, no_key.rfind(",\"__BRIDGE")) + "}", "https://kelvora.app/chat",
       R"(runCallback(8, "missing field `__BRIDGE_INVOKE_KEY__`"))", false},
      {command_text("plugin:app|name", kKey, mib), "https://kelvora.app/chat",
       R"(runCallback(7, "Kelvora"))", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame + " " + c.text.substr(c.text.size() - 40));
    RecordedMessage recorded{c.text, c.text.size(), {}};
    // Scripts pile up in web_views_ from one case to the next, so an answer, or the lack of one,
    // is judged against the count before this message.
    const std::size_t before = web_views_.evaluated().size();
    ::testing::internal::CaptureStderr();
    endpoint_.handle_message(recorded.message(c.frame));
    ::testing::internal::GetCapturedStderr();
    const auto scripts = web_views_.evaluated();
    if (c.answer) {
      ASSERT_EQ(scripts.size(), before + 1);
      EXPECT_EQ(scripts.back().script, "window.__BRIDGE_INTERNALS__." + *c.answer);
    } else {
      EXPECT_EQ(scripts.size(), before);
    }
    // A read counts as whole when one call asks for at least the full text. The last case must do
    // so, since its payload is needed to run the command; the refused ones must not.
    EXPECT_EQ(recorded.longest_read >= c.text.size(), c.read_whole) << recorded.longest_read;
  }
}

// Past the cap, an admitted message is refused with its size before it is copied;
// the channel fetch, which any page may send and which reads no arguments, is held
// to a small one.
TEST_F(IpcEndpointTest, OversizedMessagesAreRefusedUncopied) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"plugin:app|name", kMaxPostedMessage + 1},
      {"plugin:__BRIDGE_CHANNEL__|fetch", kMaxBodilessMessage + 1},
  };
  for (const auto& [cmd, length] : cases) {
    const std::string text = command_text(cmd, kKey, 8192);
    // The key has to sit at the end of the claimed length, not at the end of `text`. The last 100
    // characters are enough, as the key member and closing brace take 48 of them.
    const std::string tail = text.substr(text.size() - 100);
    RecordedMessage recorded{text, length, tail};
    endpoint_.handle_message(recorded.message());
    // Each length is one above its limit, so the refusal must name length - 1 as the most that is
    // taken.
    const auto scripts = web_views_.evaluated();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back().script,
              "window.__BRIDGE_INTERNALS__.runCallback(8, \"the command message is too large: " +
                  std::to_string(length) + " characters, at most " + std::to_string(length - 1) +
                  " are taken\")");
    EXPECT_LE(recorded.longest_read, 4096u);
  }
}

// A message whose ids can be read is answered, however broken the rest is.
TEST_F(IpcEndpointTest, UndecodableMessagesRejectTheirInvoke) {
  // Closes the object as well, so each case is the head, its own broken middle and then this. The
  // head carries error id 8, which is where every rejection is expected.
  const std::string key = R"("__BRIDGE_INVOKE_KEY__":")" + std::string(kKey) + "\"}";
  const std::string head = R"({"cmd":"plugin:app|name","callback":7,"error":8,)";
  const std::pair<std::string, std::string> cases[] = {
      {head + R"("payload":{,)" + key, "key must be a string at line 1 column 60"},
      {head + R"("payload":{},"options":{"headers":{"Bad Name":"v"}},)" + key,
       "invalid header `Bad Name` `v` at line 1 column 97"},
      {head + R"("options":{},)" + key, "missing field `payload` at line 1 column 108"},
      {head + R"("payload":{},"cmd":"plugin:app|version",)" + key,
       "duplicate field `cmd` at line 1 column 87"},
  };
  // Columns count from the start of the text. The head is 48 characters long, so in the first case
  // `"payload":{` ends at 59 and the stray comma is at column 60.
  for (const auto& [text, error] : cases) {
    post(text);
    const auto scripts = web_views_.evaluated();
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.back().script,
              "window.__BRIDGE_INTERNALS__.runCallback(8, \"" + error + "\")")
        << text;
  }
}

// With the pool and the main thread at hand, large texts and bodies are decoded on
// the pool; commands that arrive meanwhile wait behind them, so all run in order.
TEST_F(IpcEndpointTest, LargeCommandsAreDecodedOffTheMainThreadInOrder) {
  testing::FakeMainThread main;
  // Giving the endpoint a pool and a way to reach the main thread is what allows large input to be
  // decoded elsewhere. Results come back as work queued on `main`.
  IpcEndpoint endpoint(router_, web_views_, &tasks_, [&main] { return &main; });
  const std::size_t large = IpcEndpoint::kLargeText;
  RecordedMessage big{command_text("plugin:app|name", kKey, large), 0, {}};
  // The length is taken from the finished text, which is longer than kLargeText because the
  // padding alone is that long.
  big.length = big.text.size();
  endpoint.handle_message(big.message());
  // Small enough to need no pool, but it must not overtake the large command sent before it.
  const std::string small = command_text("plugin:app|version", kKey, 1);
  endpoint.handle_message(
      platform::ScriptMessage::of_text(small, "https://kelvora.app/chat", "main"));

  std::vector<platform::SchemeResponse> answers;
  testing::ResponseLog log;
  platform::SchemeRequest r = request("POST");
  const std::string padded = R"({"pad":")" + std::string(large, 'y') + "\"}";
  r.read_body = [&padded]() -> base::Result<Bytes> { return Bytes(padded.begin(), padded.end()); };
  endpoint.handle_ipc(r, log.responder());
  // Nothing has run on the main thread yet: each waits for its decode to come back.
  EXPECT_TRUE(web_views_.evaluated().empty());
  EXPECT_TRUE(log.responses().empty());

  // This thread plays the main thread, so nothing finishes unless it runs the pending work itself.
  // The loop gives up after 2000 rounds of 5 ms, about ten seconds. The scheme request was sent
  // last, so with the order kept its answer means the two messages have been answered too.
  for (int i = 0; i < 2000 && log.responses().empty(); ++i) {
    main.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto scripts = web_views_.evaluated();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].script, "window.__BRIDGE_INTERNALS__.runCallback(7, \"Kelvora\")");
  EXPECT_EQ(scripts[1].script, "window.__BRIDGE_INTERNALS__.runCallback(7, \"0.2.0\")");
  ASSERT_EQ(log.responses().size(), 1u);
  EXPECT_EQ(body(log.responses()[0]), "\"0.2.0\"");
}

// A large scheme body is read past its start on the pool: the main thread reads no
// more than the first part.
TEST_F(IpcEndpointTest, LargeBodiesAreReadOnOffTheMainThread) {
  testing::FakeMainThread main;
  IpcEndpoint endpoint(router_, web_views_, &tasks_, [&main] { return &main; });
  // The wrapping adds 10 characters, so the body is 3 * kLargeText + 10 bytes: a first part of
  // kLargeText, then 2 * kLargeText + 10 for the pool.
  const std::string text = R"({"pad":")" + std::string(3 * IpcEndpoint::kLargeText, 'z') + "\"}";
  // Guards `reads` and `at`, which the body reader touches on the main thread first and on a pool
  // thread later.
  std::mutex mutex;
  std::vector<std::pair<bool, std::size_t>> reads;  // on the main thread, bytes
  std::size_t at = 0;
  platform::SchemeRequest r = request("POST");
  // The reader keeps its place in `at`, outside the function it returns, so a later call goes on
  // where the last one stopped. Bytes are appended to `out`, leaving the earlier part in front.
  r.open_body = [&]() -> platform::SchemeRequest::BodyPart {
    return [&](std::size_t most, std::vector<std::uint8_t>& out) -> base::Result<void> {
      std::lock_guard lock(mutex);
      const std::size_t n = std::min(most, text.size() - at);
      out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                 text.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      reads.emplace_back(main.is_current(), n);
      return {};
    };
  };
  testing::ResponseLog log;
  endpoint.handle_ipc(r, log.responder());
  for (int i = 0; i < 2000 && log.responses().empty(); ++i) {
    main.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(log.responses().size(), 1u);
  EXPECT_EQ(body(log.responses()[0]), "\"0.2.0\"");
  std::lock_guard lock(mutex);
  // Exactly two reads: the first on the main thread and no larger than kLargeText, the second off
  // it and taking all the rest.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], std::make_pair(true, IpcEndpoint::kLargeText));
  EXPECT_EQ(reads[1], std::make_pair(false, text.size() - IpcEndpoint::kLargeText));
}

TEST_F(IpcEndpointTest, AssetSchemeNamesThePageOrigin) {
  testing::ResponseLog log;
  platform::SchemeRequest r = request("GET");
  // The asset is named by the path alone: the leading slash and the query `?x=1` are gone from the
  // name in the answer.
  r.url = "bridge://localhost/app/main.js?x=1";
  endpoint_.handle_asset(r, *log.responder());
  const auto answers = log.responses();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(body(answers[0]), "asset not found: app/main.js");
}

}  // namespace
}  // namespace kelvora::bridge
