/*
 * Follows a page's command from its headers to its answer. An access table, built from the
 * permission catalogue and one capability, holds the grants; the router classifies the page's
 * origin, looks up the grants for that origin and the page's labels, finds the service named in
 * the command and passes the invocation on. A service either answers through the responder or
 * returns false, which comes back to the page as a "not found" error. The fixture's probe services
 * record their calls and must answer before route() returns, while a separate test blocks a pooled
 * service to check threads and order. The last test drives the wrong-key report with a clock it
 * sets by hand.
 */
#include "bridge/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "bridge/app_service.h"
#include "bridge/permissions.h"
#include "services/permission_catalogue.h"

namespace kelvora::bridge {
namespace {

// Built from the real catalogue and the application's own capability, so a change to either shows
// up in the tests that use it. The check is an EXPECT because ASSERT macros return void and cannot
// stand in a function that returns a value.
AccessTable application_table() {
  auto table = AccessTable::build(services::permission_catalogue(), application_capability());
  EXPECT_TRUE(table.has_value()) << table.error().message;
  return std::move(*table);
}

TEST(AccessTable, ResolvesTheApplicationGrant) {
  const AccessTable table = application_table();
  // Equals the sum of the per-service counts expected below, so a new grant must change both
  // numbers.
  EXPECT_EQ(table.allowed().size(), 108u);
  EXPECT_TRUE(table.denied().empty());

  std::map<std::string, int> per_service;
  for (const auto& [command, grants] : table.allowed()) {
    // Skips the 7 characters of "plugin:" and stops before the bar: in "plugin:app|version" the
    // bar is at index 10, so substr(7, 3) gives "app".
    const std::string service = command.substr(7, command.find('|') - 7);
    ++per_service[service];
    // These three commands are reached by two grant entries each. Both entries stay in the table
    // and are not merged, which DoubledGrantIsHandledOnce relies on.
    const bool doubled = command == "plugin:notification|notify" ||
                         command == "plugin:notification|is_permission_granted" ||
                         command == "plugin:notification|request_permission";
    EXPECT_EQ(grants.size(), doubled ? 2u : 1u) << command;
    for (const GrantEntry& g : grants) {
      EXPECT_TRUE(g.local);
      ASSERT_EQ(g.windows.size(), 1u);
      EXPECT_EQ(g.windows[0].pattern(), "main");
      EXPECT_TRUE(g.web_views.empty());
    }
  }
  const std::map<std::string, int> expected = {
      {"app", 7},       {"deep-link", 1}, {"event", 4},         {"global-shortcut", 3},
      {"image", 5},     {"menu", 22},     {"notification", 16}, {"path", 8},
      {"resources", 1}, {"tray", 11},     {"webview", 4},       {"window", 26}};
  EXPECT_EQ(per_service, expected);
  // The denied list is empty, so these are refused for want of a grant and not by a deny entry.
  for (const char* refused :
       {"plugin:window|show", "plugin:window|set_title", "plugin:window|start_dragging",
        "plugin:app|app_show", "plugin:global-shortcut|unregister_all", "plugin:log|log"}) {
    EXPECT_FALSE(table.allowed().contains(refused)) << refused;
  }
  EXPECT_TRUE(table.allowed().contains("plugin:window|internal_toggle_maximize"));
}

TEST(AccessTable, ResolutionMatchesContextAndLabels) {
  // One capability with a window pattern, a web view label and a remote address, so each way to
  // match can be tried alone. It both allows and denies "show" to set the two against each other.
  Capability capability;
  capability.windows = {"main", "pop-*"};
  capability.web_views = {"side"};
  capability.remote_urls = {"https://trusted.example/*"};
  capability.permissions = {"core:window:allow-title", "core:window:deny-show",
                            "core:window:allow-show"};
  auto table = AccessTable::build(services::permission_catalogue(), capability).value();
  const RequestOrigin local{true, {}};
  const RequestOrigin trusted{false, "https://trusted.example/x"};
  const RequestOrigin other{false, "https://other.example/x"};

  EXPECT_EQ(table.resolve("plugin:window|title", "main", "x", local).size(), 1u);
  EXPECT_EQ(table.resolve("plugin:window|title", "pop-1", "x", local).size(), 1u);
  // The window "other" matches no pattern, but the web view "side" does: one matching label,
  // window or web view, is enough.
  EXPECT_EQ(table.resolve("plugin:window|title", "other", "side", local).size(), 1u);
  EXPECT_TRUE(table.resolve("plugin:window|title", "other", "x", local).empty());
  // A remote page gets an entry of its own with local false. The local entry for the same command
  // and window is left out, so exactly one comes back.
  const Grants remote = table.resolve("plugin:window|title", "main", "x", trusted);
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_FALSE(remote[0]->local);
  // The window matches, but the address fits no remote pattern, so labels alone do not admit a
  // foreign page.
  EXPECT_TRUE(table.resolve("plugin:window|title", "main", "x", other).empty());
  // A deny wins over an allow for the same context.
  EXPECT_TRUE(table.resolve("plugin:window|show", "main", "x", local).empty());

  // An unknown name makes the whole build fail. Here the part before the last colon is known and
  // only the permission is not; the next case has an unknown key, and the message tells the two
  // apart.
  capability.permissions = {"core:window:allow-nothing"};
  EXPECT_EQ(AccessTable::build(services::permission_catalogue(), capability).error().message,
            "unknown permission `core:window:allow-nothing`");
  capability.permissions = {"kitchen:default"};
  EXPECT_EQ(AccessTable::build(services::permission_catalogue(), capability).error().message,
            "unknown permission key `kitchen`");
}

TEST(OriginClassifier, LocalPagesShareTheFrontendOrigin) {
  // Only the scheme, host and port of the frontend address count, so its path "/chat" does not
  // limit what is local. The listed schemes are local as well, whatever the frontend address is.
  const OriginClassifier classifier(base::Url::parse("https://kelvora.app/chat").value(),
                                    {"ipc", "bridge"});
  // Port 443 is the default for https and so equals no port at all; user info, path, query and
  // fragment are ignored. Another scheme, port or subdomain makes the page foreign.
  const std::pair<std::string, bool> cases[] = {
      {"https://kelvora.app", true},
      {"https://kelvora.app:443/other?q#f", true},
      {"https://user:pw@kelvora.app/", true},
      {"http://kelvora.app", false},
      {"https://kelvora.app:8443", false},
      {"https://evil.kelvora.app", false},
      {"https://example.com", false},
      {"bridge://localhost", true},
      {"ipc://localhost", true},
      {"null:", false},
  };
  for (const auto& [origin, local] : cases) {
    auto url = base::Url::parse(origin);
    ASSERT_TRUE(url.has_value()) << origin;
    const RequestOrigin classified = classifier.classify(*url);
    EXPECT_EQ(classified.local, local) << origin;
    // A foreign page keeps its full address, since remote grants are matched against it.
    if (!local) {
      EXPECT_EQ(classified.url, url->href());
    }
  }
}

// Records what reaches it; knows one command, answered at once.
class ProbeService final : public Service {
 public:
  explicit ProbeService(std::string name) : Service(std::move(name)) {}
  bool handle(Invocation& invocation) override {
    // Recorded before the command is judged, so an empty list proves that nothing reached the
    // service, and an unknown command still leaves a trace.
    calls.push_back(invocation.command());
    grants = invocation.grants.size();
    // Returning false leaves the responder untouched; the router then answers "Command ... not
    // found".
    if (invocation.command() != "known") return false;
    // Two layers: the outer result fails when the argument cannot be read, while the inner
    // optional is merely empty when the key is missing, which gives "none" here.
    auto label = optional_arg<std::string>(invocation, "label");
    if (!label) {
      invocation.responder.reject(label.error().message);
    } else {
      invocation.responder.resolve(base::json::Value(label->value_or("none")));
    }
    return true;
  }
  std::vector<std::string> calls;
  std::size_t grants = 0;
};

class RouterTest : public ::testing::Test {
 protected:
  // The router receives the registry while it is still empty. Services added in the body are found
  // later because the router looks them up when a command comes in.
  RouterTest()
      : table_(application_table()),
        router_("key-of-this-run-0000", table_,
                OriginClassifier(base::Url::parse("https://kelvora.app/chat").value(),
                                 {"ipc", "bridge"}),
                registry_, tasks_) {
    // The registry takes ownership, so the raw pointer is taken before the move; it stays usable
    // for as long as registry_ lives.
    auto window = std::make_unique<ProbeService>("window");
    window_ = window.get();
    registry_.add(std::move(window));
    auto channel = std::make_unique<ProbeService>(std::string(kChannelService));
    channel_ = channel.get();
    registry_.add(std::move(channel));
    auto notification = std::make_unique<ProbeService>("notification");
    notification_ = notification.get();
    registry_.add(std::move(notification));
    registry_.add(std::make_unique<AppService>(AppInfo{"0.2.0", "Kelvora", "app.kelvora.desktop"}));
  }

  // The flag tells a request that was dropped without a word from one that got an answer.
  struct Answer {
    bool answered = false;
    CommandResponse response;
  };

  // Usable only for commands answered before route() returns: the callback writes to the local
  // answer by reference, and a later reply would reach a dead object. The defaults describe a
  // request that passes the key, origin and window checks, so a test changes just the part it is
  // about.
  Answer send(std::string command, std::string payload = "{}",
              std::string origin = "https://kelvora.app", std::string window = "main",
              std::string key = "key-of-this-run-0000") {
    Answer answer;
    CommandRequest request{std::move(command),
                           1,
                           2,
                           base::Url::parse(origin).value(),
                           base::json::parse(payload).value(),
                           {},
                           std::move(key),
                           std::nullopt};
    router_.route(std::move(request), WebViewRef{std::move(window), "main"},
                  CommandResponder([&answer](CommandResponse r) {
                    answer.answered = true;
                    answer.response = std::move(r);
                  }));
    return answer;
  }

  // An error travels as a JSON string, so it is parsed to remove the quotes and escapes before
  // texts are compared.
  static std::string error_text(const Answer& a) {
    EXPECT_TRUE(a.answered);
    EXPECT_EQ(a.response.kind, CommandResponse::Kind::kError);
    return base::json::parse(a.response.json).value().as_string();
  }

  // Members are built in this order and destroyed in reverse. The registry, table and pool must
  // stay above router_, which is constructed from them and has to go first.
  ServiceRegistry registry_;
  AccessTable table_;
  base::TaskPool tasks_{1};
  Router router_;
  ProbeService* window_ = nullptr;
  ProbeService* channel_ = nullptr;
  ProbeService* notification_ = nullptr;
};

TEST_F(RouterTest, RoutingErrors) {
  // The text shows how far a command got. "Not allowed by ACL" repeats the full command, even a
  // malformed one such as "plugin:window". "Not found" comes after admission: is_visible is
  // granted but the probe does not know it, and deep-link is granted but has no service in this
  // registry. "greet" has no plugin prefix and is reported as not found too.
  const std::pair<Answer, std::string> cases[] = {
      {send("plugin:window|is_visible", "{}", "https://kelvora.app", "other"),
       "Command plugin:window|is_visible not allowed by ACL"},
      {send("plugin:window|is_visible", "{}", "https://example.com"),
       "Command plugin:window|is_visible not allowed by ACL"},
      {send("plugin:window|is_visible", "{}", "http://kelvora.app"),
       "Command plugin:window|is_visible not allowed by ACL"},
      {send("plugin:window|show"), "Command plugin:window|show not allowed by ACL"},
      {send("plugin:window"), "Command plugin:window not allowed by ACL"},
      {send("plugin:window|is_visible|x"), "Command plugin:window|is_visible|x not allowed by ACL"},
      {send("plugin:kitchen|sink"), "Command plugin:kitchen|sink not allowed by ACL"},
      {send("greet"), "Command greet not found"},
      {send("plugin:window|is_visible"), "Command is_visible not found"},
      {send("plugin:app|register_listener"), "Command register_listener not found"},
      {send("plugin:deep-link|get_current"), "plugin deep-link not found"},
      {send("plugin:__BRIDGE_CHANNEL__"), "Command plugin:__BRIDGE_CHANNEL__ not allowed by ACL"},
      {send("plugin:__BRIDGE_CHANNEL__|fetchx"),
       "Command plugin:__BRIDGE_CHANNEL__|fetchx not allowed by ACL"},
  };
  for (const auto& [answer, text] : cases) EXPECT_EQ(error_text(answer), text);
}

TEST_F(RouterTest, WrongInvokeKeyGetsNoAnswer) {
  testing::internal::CaptureStderr();
  // The key differs from the right one in its last character only, so a comparison of a prefix
  // would let it through.
  const Answer a =
      send("plugin:window|is_visible", "{}", "https://kelvora.app", "main", "key-of-this-run-0001");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(a.answered);
  EXPECT_TRUE(window_->calls.empty());
  EXPECT_NE(err.find("wrong invoke key"), std::string::npos);
  // The searched text is the part both keys share, so neither the expected nor the received key
  // may appear in the log.
  EXPECT_EQ(err.find("key-of-this-run"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// Admission happens before a body exists: a refused command never reaches its
// service, an admitted one carries its service and grants to the run step.
TEST_F(RouterTest, AdmissionDecidesFromTheHeadersAlone) {
  const auto origin = base::Url::parse("https://kelvora.app").value();
  const WebViewRef main{"main", "main"};
  // admit() gets only the command, key, origin and web view; there is no body to pass.
  auto admitted =
      router_.admit({"plugin:notification|notify", "key-of-this-run-0000", origin, main});
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(admitted->service, notification_);
  EXPECT_EQ(admitted->name.command(), "notify");
  EXPECT_EQ(admitted->grants.size(), 2u);
  // The right key with a command that has no grant: the refusal carries a message meant for the
  // page, and wrong_key stays false.
  auto refused = router_.admit({"plugin:window|show", "key-of-this-run-0000", origin, main});
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().wrong_key);
  EXPECT_EQ(refused.error().message, "Command plugin:window|show not allowed by ACL");
  testing::internal::CaptureStderr();
  // The same command would be refused by the table anyway, yet wrong_key is set: the key is judged
  // before the grants. Stderr is captured to keep the report out of the test output.
  auto wrong = router_.admit({"plugin:window|show", "key-of-this-run-0001", origin, main});
  (void)testing::internal::GetCapturedStderr();
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(wrong.error().wrong_key);
  // Even the admitted command was not run; admission alone calls no service.
  EXPECT_TRUE(notification_->calls.empty());
  EXPECT_TRUE(window_->calls.empty());
}

// The fetch has no grant of its own: a page that may call some command gets it, a
// page that may call none (a foreign document, another window) never had a channel.
TEST_F(RouterTest, ChannelFetchNeedsAPageThatMayCallCommands) {
  // The probe does not know "fetch" and returns false, but it records the call first, which is all
  // this test needs.
  send("plugin:__BRIDGE_CHANNEL__|fetch");
  // Recognised by service and command: pieces after a further "|" are not the command.
  send("plugin:__BRIDGE_CHANNEL__|fetch|more");
  EXPECT_EQ(channel_->calls, (std::vector<std::string>{"fetch", "fetch"}));
  // A foreign origin or an unlisted window is each enough to lose the channel; the third pair
  // combines them.
  for (auto [origin, window] :
       {std::pair{"https://example.com", "main"}, std::pair{"https://kelvora.app", "elsewhere"},
        std::pair{"https://example.com", "elsewhere"}}) {
    EXPECT_EQ(error_text(send("plugin:__BRIDGE_CHANNEL__|fetch", "{}", origin, window)),
              "Command plugin:__BRIDGE_CHANNEL__|fetch not allowed by ACL")
        << origin << " " << window;
  }
  EXPECT_EQ(channel_->calls.size(), 2U);
  // The exception covers the fetch alone; other commands to the channel service need a grant like
  // the rest.
  EXPECT_EQ(error_text(send("plugin:__BRIDGE_CHANNEL__|other")),
            "Command plugin:__BRIDGE_CHANNEL__|other not allowed by ACL");
}

TEST_F(RouterTest, DoubledGrantIsHandledOnce) {
  send("plugin:notification|notify");
  // Both grants arrive together in a single call, so one notification is not shown twice.
  EXPECT_EQ(notification_->calls, std::vector<std::string>{"notify"});
  EXPECT_EQ(notification_->grants, 2u);
}

TEST_F(RouterTest, AppServiceAnswers) {
  // The first three values come from the AppInfo given in the fixture, and the last two do not.
  // Expected texts include the quotes because the response holds raw JSON.
  const std::pair<std::string, std::string> cases[] = {
      {"version", "\"0.2.0\""},
      {"name", "\"Kelvora\""},
      {"identifier", "\"app.kelvora.desktop\""},
      {"bundle_type", "\"app\""},
      {"bridge_version", "\"" + std::string(kBridgeVersion) + "\""},
  };
  for (const auto& [command, json] : cases) {
    const Answer a = send("plugin:app|" + command);
    ASSERT_TRUE(a.answered) << command;
    EXPECT_EQ(a.response.kind, CommandResponse::Kind::kJson);
    EXPECT_EQ(a.response.json, json);
  }
}

TEST(Arguments, ExtractionErrors) {
  // The body can be a JSON value or raw bytes. The responder has no callback, as a failed
  // extraction is returned to the caller and not sent to the page.
  auto request = [](std::variant<base::json::Value, Bytes> body) {
    return Invocation{CommandRequest{"unlisten",
                                     1,
                                     2,
                                     base::Url::parse("https://kelvora.app").value(),
                                     std::move(body),
                                     {},
                                     "k",
                                     std::nullopt},
                      WebViewRef{"main", "main"},
                      {},
                      CommandResponder(nullptr)};
  };
  EXPECT_EQ(arg<std::uint32_t>(request(base::json::parse("{}").value()), "eventId").error().message,
            "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
            "eventId");
  // Raw bytes have no keys, so a named argument cannot be read from them and the message says why.
  EXPECT_EQ(arg<std::uint32_t>(request(Bytes{1}), "eventId").error().message,
            "invalid args `eventId` for command `unlisten`: command unlisten expected a value for "
            "key eventId but the IPC call used a bytes payload");
  EXPECT_EQ(arg<std::uint32_t>(request(base::json::parse(R"({"eventId":"x"})").value()), "eventId")
                .error()
                .message,
            "invalid args `eventId` for command `unlisten`: invalid type: string \"x\", expected "
            "u32");
  EXPECT_EQ(
      arg<std::uint32_t>(request(base::json::parse(R"({"eventId":5})").value()), "eventId").value(),
      5u);
  // For an optional argument a missing key is a success with an empty value, where arg() fails on
  // the same body.
  EXPECT_FALSE(optional_arg<std::string>(request(base::json::parse("{}").value()), "label")
                   .value()
                   .has_value());
}

// Runs its commands on the task pool; knows only "title".
class PooledWindow final : public Service {
 public:
  PooledWindow() : Service("window") {}
  // The choice applies to every command of this service, including those it does not know.
  Execution execution(std::string_view) const override { return Execution::kTaskPool; }
  bool handle(Invocation& invocation) override {
    // Waits until release() opens the gate, which then stays open. The mutex is held while the
    // command is answered, so a callback run from resolve() must not call release(). It keeps
    // handlers from overlapping but does not put them in order; that is left to the router.
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return open_; });
    if (invocation.command() != "title") return false;
    invocation.responder.resolve(base::json::Value("Kelvora"));
    return true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

TEST(Router, PooledCommandsAnswerLaterFromAWorkerInTheOrderSent) {
  Capability capability;
  capability.windows = {"main"};
  capability.permissions = {"core:window:allow-title", "core:window:allow-is-visible"};
  const AccessTable table =
      AccessTable::build(services::permission_catalogue(), capability).value();
  ServiceRegistry registry;
  auto service = std::make_unique<PooledWindow>();
  PooledWindow* window = service.get();
  registry.add(std::move(service));
  // Several workers are needed for the order check below; with one, commands would follow each
  // other anyway. The pool is declared after the registry, so the services outlive it.
  base::TaskPool tasks(4);
  const Router router("key", table,
                      OriginClassifier(base::Url::parse("https://kelvora.app/chat").value(), {}),
                      registry, tasks);

  struct Seen {
    // A promise can be set once only, so a second answer to the same command would throw.
    std::promise<std::pair<std::thread::id, CommandResponse>> answer;
  };
  // The callback refers to seen, which must therefore live until the answer has come.
  auto route = [&](std::string command, Seen& seen) {
    CommandRequest request{
        std::move(command),          1,  2,     base::Url::parse("https://kelvora.app").value(),
        base::json::Value::object(), {}, "key", std::nullopt};
    router.route(std::move(request), WebViewRef{"main", "main"},
                 CommandResponder([&seen](CommandResponse r) {
                   seen.answer.set_value({std::this_thread::get_id(), std::move(r)});
                 }));
  };
  Seen title;
  Seen unknown;
  route("plugin:window|title", title);
  route("plugin:window|is_visible", unknown);
  // Routing returned while both commands wait on their workers.
  auto title_answer = title.answer.get_future();
  auto unknown_answer = unknown.answer.get_future();
  // The gate is still shut, so no answer can be ready. Had a command run on this thread, route()
  // would have hung instead, because only this thread opens the gate.
  EXPECT_EQ(title_answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  window->release();

  auto [title_thread, title_response] = title_answer.get();
  EXPECT_NE(title_thread, std::this_thread::get_id());
  EXPECT_EQ(title_response.json, "\"Kelvora\"");
  // A false return on a worker is turned into the error answer there too, not handed back to the
  // routing thread.
  auto [unknown_thread, unknown_response] = unknown_answer.get();
  EXPECT_NE(unknown_thread, std::this_thread::get_id());
  EXPECT_EQ(unknown_response.kind, CommandResponse::Kind::kError);
  EXPECT_EQ(unknown_response.json, "\"Command is_visible not found\"");

  // A page's commands to one service take effect in the order it sent them, however
  // many workers the pool has.
  constexpr int kCommands = 400;
  // Guards order, which the callbacks fill from worker threads.
  std::mutex mutex;
  std::condition_variable all_answered;
  std::vector<int> order;
  for (int i = 0; i < kCommands; ++i) {
    CommandRequest request{
        "plugin:window|title",       1,  2,     base::Url::parse("https://kelvora.app").value(),
        base::json::Value::object(), {}, "key", std::nullopt};
    router.route(std::move(request), WebViewRef{"main", "main"},
                 CommandResponder([&, i](CommandResponse) {
                   // Notifying under the lock means the test cannot see the last entry and destroy
                   // all_answered while notify_all() is still running.
                   std::lock_guard lock(mutex);
                   order.push_back(i);
                   all_answered.notify_all();
                 }));
  }
  std::unique_lock lock(mutex);
  // The condition is checked before sleeping, so nothing is lost if all 400 answers came first.
  all_answered.wait(lock, [&] { return order.size() == kCommands; });
  // Each callback adds the index of its command, so a sorted list means answers came in the order
  // of sending: 0, 1, 2 up to 399.
  EXPECT_TRUE(std::ranges::is_sorted(order));
}

TEST(WrongKeyReport, AtMostOneLinePerIntervalCountingTheRest) {
  // Time moves only when the test changes now, so no real waiting is needed. It starts at the
  // clock's zero point, and the first drop must still be reported at once.
  auto now = std::chrono::steady_clock::time_point{};
  std::vector<std::string> lines;
  WrongKeyReport report([&] { return now; },
                        [&](std::string_view line) { lines.emplace_back(line); });
  // The first call writes a line; the other 999 are only counted.
  for (int i = 0; i < 1000; ++i) report.dropped();  // a page posting in a loop
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "kelvora: dropped a command request that carried a wrong invoke key\n");
  // Half an interval is too soon for a new line, so the count grows to 1000.
  now += WrongKeyReport::kInterval / 2;
  report.dropped();
  EXPECT_EQ(lines.size(), 1u);
  // Now one and a half intervals after the first line, so this drop is reported. The 1000 in the
  // text is 999 + 1 and leaves out the drop that triggers the line.
  now += WrongKeyReport::kInterval;
  report.dropped();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "kelvora: dropped a command request that carried a wrong invoke key (and 1000 more "
            "since the last report)\n");
}

}  // namespace
}  // namespace kelvora::bridge
