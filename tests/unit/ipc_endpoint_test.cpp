/*
 * Drives IpcEndpoint through its three entrances without a real web view. Scheme requests to
 * handle_ipc are answered through a responder that ResponseLog records, script messages to
 * handle_message are answered by scripts that FakeWebViews records, and asset requests go to
 * handle_asset. Behind the endpoint stands a Router with an access table, an origin classifier and
 * two registered services. The helper request builds a call that succeeds, and each test changes
 * the part it is about, such as the key, the origin or the view's label.
 */
#include "bridge/ipc_endpoint.h"

#include <gtest/gtest.h>

#include "bridge/app_family.h"
#include "bridge/channel_service.h"
#include "bridge/permissions.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

constexpr std::string_view kKey = "key-of-this-run-0000";

class IpcEndpointTest : public ::testing::Test {
 protected:
  IpcEndpointTest()
      : table_(AccessTable::build(permission_catalogue(), application_capability()).value()),
        router_(std::string(kKey), table_,
                OriginClassifier(base::Url::parse("https://kelvora.app/chat").value(),
                                 {"ipc", "bridge"}),
                registry_, tasks_),
        endpoint_(router_, webviews_) {
    // The services are added after router_ was built with the registry, so the router has to look
    // them up when a call comes in.
    registry_.add(std::make_unique<AppFamily>(AppInfo{"0.2.0", "Kelvora", "app.kelvora.desktop"}));
    registry_.add(std::make_unique<ChannelService>());
    webviews_.add("main", "main", "https://kelvora.app/chat");
  }

  platform::SchemeRequest request(std::string method, std::string webview = "main") {
    platform::SchemeRequest r;
    r.method = std::move(method);
    // The path is the percent-encoded command: `%3A` is a colon and `%7C` a bar, which gives
    // `plugin:app|version`.
    r.url = "ipc://localhost/plugin%3Aapp%7Cversion";
    r.headers = {{"Content-Type", "application/json"},
                 {"Bridge-Callback", "1"},
                 {"Bridge-Error", "2"},
                 {"Bridge-Invoke-Key", std::string(kKey)},
                 {"Origin", "https://kelvora.app"}};
    r.webview_label = std::move(webview);
    return r;
  }

  // Returns whatever was answered by the time handle_ipc returns, as a list, so that a test can
  // tell no answer and a double answer from a single one.
  std::vector<platform::SchemeResponse> send(const platform::SchemeRequest& r) {
    testing::ResponseLog log;
    endpoint_.handle_ipc(r, log.responder());
    return log.responses();
  }

  static std::string body(const platform::SchemeResponse& r) {
    return std::string(r.body.begin(), r.body.end());
  }

  void post(std::string text, std::string frame = "https://kelvora.app/chat") {
    endpoint_.handle_message(platform::ScriptMessage{std::move(text), std::move(frame), "main"});
  }

  // Members are built in the order of declaration and destroyed in reverse: router_ is built from
  // table_, registry_ and tasks_, and endpoint_ from router_ and webviews_, so each must stay
  // below what it uses.
  ServiceRegistry registry_;
  AccessTable table_;
  base::TaskPool tasks_{1};
  Router router_;
  testing::FakeWebViews webviews_;
  IpcEndpoint endpoint_;
};

TEST_F(IpcEndpointTest, SchemePathAnswersOnce) {
  auto answers = send(request("POST"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(body(answers[0]), "\"0.2.0\"");

  answers = send(request("GET"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 405);
  answers = send(request("OPTIONS"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);

  // No view has the label `gone`, so even a request with the right key and origin ends in an
  // error.
  answers = send(request("POST", "gone"));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 500);
  EXPECT_EQ(body(answers[0]), "failed to acquire webview reference");
}

TEST_F(IpcEndpointTest, WrongKeyIsDroppedUnreadAndUnanswered) {
  platform::SchemeRequest r = request("POST");
  // The replacement has the same 20 characters in length as the right key, so it is refused for
  // its content.
  for (auto& h : r.headers) {
    if (h.name == "Bridge-Invoke-Key") h.value = "key-of-another-run-0";
  }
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

// A foreign page in the view holds the key too (the start-up scripts carry it), but
// none of its commands may run: its bodies stay unread, and it is refused as before.
TEST_F(IpcEndpointTest, ForeignPagesNeverHaveTheirBodiesRead) {
  int reads = 0;
  // The key is right and the registered view stays on the application's page in both rounds; the
  // Origin header alone decides whether the command runs.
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
  post(R"({"callback":7})");
  // Only the object form is a message: the same members as an array are refused.
  post(R"(["plugin:app|name",7,8,{},null,")" + std::string(kKey) + "\"]");
  post(message, "not a url");
  endpoint_.handle_message(platform::ScriptMessage{std::nullopt, "https://kelvora.app/", "main"});

  const auto scripts = webviews_.evaluated();
  // Six messages give four scripts: the one from a frame whose address does not parse and the one
  // without text are dropped without a word to the page.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].script, "window.__BRIDGE_INTERNALS__.runCallback(7, \"Kelvora\")");
  EXPECT_EQ(scripts[1].script,
            "window.__BRIDGE_INTERNALS__.runCallback(8, \"Command plugin:window|show not allowed "
            "by ACL\")");
  // Column 14 is the closing brace of `{"callback":7}`, where the object ends without a `cmd`.
  // With no usable message there is no error callback to run, so the text goes to the console.
  EXPECT_EQ(scripts[2].script, "console.error(\"missing field `cmd` at line 1 column 14\")");
  EXPECT_TRUE(scripts[3].script.starts_with("console.error(\"invalid type: sequence"))
      << scripts[3].script;
}

TEST_F(IpcEndpointTest, AssetSchemeNamesThePageOrigin) {
  testing::ResponseLog log;
  platform::SchemeRequest r = request("GET");
  r.url = "bridge://localhost/app/main.js?x=1";
  endpoint_.handle_asset(r, *log.responder());
  const auto answers = log.responses();
  ASSERT_EQ(answers.size(), 1u);
  // The path is named without its leading slash and without the query `?x=1`.
  EXPECT_EQ(body(answers[0]), "asset not found: app/main.js");
}

}  // namespace
}  // namespace kelvora::bridge
