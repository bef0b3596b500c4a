#include "bridge/event_service.h"

#include <gtest/gtest.h>

#include "base/script_template.h"
#include "bridge/http_header.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using testing::FakeWebViews;

struct EventServiceTest : ::testing::Test {
  EventServiceTest() {
    for (const char* label : {"main", "side", "third"})
      views.add(label, label, "https://kelvora.app");
    EXPECT_TRUE(service.initialise(context, base::json::Value()).has_value());
  }

  // Runs one command from `web_view` and returns its answer: the JSON text, or the
  // error text for a rejection; an answer that carries the emitter's own event reads
  // "deliver [ids] <event data>". The fake web views run scripts at once, so the
  // answer is there when handle() returns.
  std::string call(const std::string& web_view, const std::string& command,
                   const std::string& payload, bool from_client = true) {
    std::vector<platform::HttpHeader> headers;
    if (from_client) headers.push_back({std::string(kEventsInAnswerHeader), "answer"});
    auto answer = testing::call_service(service, command, payload, web_view, nullptr, true,
                                        std::move(headers));
    EXPECT_TRUE(answer.taken) << command;
    if (!answer.ok) return "<no answer>";
    if (!answer.deliver_to) return answer.text;
    base::json::Value ids = base::json::Value::array();
    for (std::uint32_t id : *answer.deliver_to) ids.push_back(id);
    return "deliver " + base::json::write(ids) + " " + answer.text;
  }

  // The labels of the web views that got a script, in order; clears the record.
  std::vector<std::string> scripts_since(std::size_t& seen) {
    std::vector<std::string> labels;
    const auto all = views.evaluated();
    for (std::size_t i = seen; i < all.size(); ++i) labels.push_back(all[i].label);
    seen = all.size();
    return labels;
  }

  FakeWebViews views;
  base::TaskPool tasks{2};
  ServiceContext context{views, tasks};
  EventService service;
};

TEST_F(EventServiceTest, CommandsRunWhereTheyArriveAndUnknownOnesAreNotTaken) {
  for (const char* command : {"listen", "unlisten", "emit", "emit_to"}) {
    EXPECT_EQ(service.execution(command), Execution::kInline) << command;
  }
  EXPECT_FALSE(testing::call_service(service, "emit_all").taken);
}

TEST_F(EventServiceTest, ListenRunsItsScriptThenKeepsTheRecord) {
  EXPECT_EQ(call("main", "listen", R"({"event":"Đức","target":{"kind":"Any"},"handler":7})"), "0");
  const auto evaluated = views.evaluated();
  ASSERT_EQ(evaluated.size(), 1u);
  EXPECT_EQ(evaluated[0].label, "main");
  EXPECT_EQ(evaluated[0].script, listen_script("Đức", ListenerTarget::any(), 0, 7));
  EXPECT_NE(evaluated[0].script.find("const event = 'Đức';"), std::string::npos);
  EXPECT_EQ(context.events().listeners().count("main", "Đức"), 1u);

  EXPECT_EQ(call("side", "listen", R"({"event":"","target":{"kind":"App"},"handler":0})"), "1");
  EXPECT_EQ(context.events().listeners().count("side", ""), 1u);

  // A script that threw or a web view that is gone: the answer is that failure, and
  // nothing is kept (the id is used up all the same).
  views.throw_in("third", "SyntaxError: Unexpected token");
  EXPECT_EQ(call("third", "listen", R"({"event":"x","target":{"kind":"Any"},"handler":1})"),
            "SyntaxError: Unexpected token");
  EXPECT_EQ(call("gone", "listen", R"({"event":"x","target":{"kind":"Any"},"handler":1})"),
            "webview not found");
  EXPECT_TRUE(context.events().listeners().collect("x", EventFilter::none()).empty());
  EXPECT_EQ(call("main", "listen", R"({"event":"x","target":{"kind":"Any"},"handler":1})"), "4");

  // The page committed a new document while the script ran: the new one never held
  // the listener, so it is not kept; the next document subscribes as usual.
  views.between = [this] { context.events().listeners().forget_web_view("side"); };
  EXPECT_EQ(call("side", "listen", R"({"event":"y","target":{"kind":"Any"},"handler":1})"),
            "the page was replaced before its listener was registered");
  views.between = nullptr;
  EXPECT_EQ(context.events().listeners().count("side", "y"), 0u);
  EXPECT_EQ(call("side", "listen", R"({"event":"y","target":{"kind":"Any"},"handler":1})"), "6");
  EXPECT_EQ(context.events().listeners().count("side", "y"), 1u);
}

TEST_F(EventServiceTest, EmitReachesOnlyWebViewsWithPassingListeners) {
  ASSERT_EQ(call("main", "listen",
                 R"({"event":"ping","target":{"kind":"Window","label":"main"},"handler":1})"),
            "0");
  ASSERT_EQ(call("main", "listen", R"({"event":"ping","target":{"kind":"Any"},"handler":2})"), "1");
  ASSERT_EQ(call("side", "listen",
                 R"({"event":"ping","target":{"kind":"Webview","label":"side"},"handler":3})"),
            "2");
  std::size_t seen = views.evaluated().size();

  const std::string payload = R"({"__proto__":{"x":1},"text":"it's \"q\" \\ \u2028 Tiếng Việt"})";
  const std::string payload_text = base::json::write(base::json::parse(payload).value());
  // The emitter's own listener is served by the answer, the other page by a script.
  EXPECT_EQ(call("side", "emit", R"({"event":"ping","payload":)" + payload + "}"),
            R"(deliver [2] {"event":"ping","payload":)" + payload_text + "}");
  const auto evaluated = views.evaluated();
  ASSERT_EQ(scripts_since(seen), (std::vector<std::string>{"main"}));
  EXPECT_EQ(evaluated[3].script,
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'ping', payload: " +
                base::json_parse_expression(std::string_view(payload_text)) + "}, [0,1]) })()");

  // No payload is null; a target the side web view's listener does not want leaves
  // it without any script.
  EXPECT_EQ(call("main", "emit_to", R"({"target":{"kind":"App"},"event":"ping"})"),
            R"(deliver [1] {"event":"ping","payload":null})");
  EXPECT_TRUE(scripts_since(seen).empty());
  EXPECT_EQ(call("main", "emit_to",
                 R"({"target":{"kind":"AnyLabel","label":"side"},"event":"ping","payload":1})"),
            R"(deliver [1] {"event":"ping","payload":1})");
  ASSERT_EQ(scripts_since(seen), (std::vector<std::string>{"side"}));
  EXPECT_EQ(views.evaluated().back().script, delivery_script("ping", "1", {2}));
  EXPECT_EQ(call("main", "emit", R"({"event":"nobody"})"), "null");
  EXPECT_TRUE(scripts_since(seen).empty());

  // Unlisten drops the record wherever it is; an unknown id is answered null too.
  EXPECT_EQ(call("main", "unlisten", R"({"event":"ping","eventId":1})"), "null");
  EXPECT_EQ(call("main", "unlisten", R"({"event":"ping","eventId":77})"), "null");
  EXPECT_EQ(call("main", "emit_to", R"({"target":{"kind":"App"},"event":"ping"})"), "null");
  EXPECT_TRUE(scripts_since(seen).empty());

  // A web view whose document went away keeps nothing.
  context.events().listeners().forget_web_view("side");
  EXPECT_EQ(call("side", "emit", R"({"event":"ping"})"), "null");
  EXPECT_EQ(scripts_since(seen), (std::vector<std::string>{"main"}));
}

// `emit` answers once its scripts are handed over: a page that fails to take its
// delivery, or is gone, holds up neither the answer nor the pages after it. The
// emitter's own page gets its event with the answer, never as a script.
TEST_F(EventServiceTest, EmitHandsEveryPageItsScriptWithoutWaiting) {
  for (const char* label : {"main", "side", "third"}) {
    call(label, "listen", R"({"event":"ping","target":{"kind":"Any"},"handler":1})");
  }
  std::size_t seen = views.evaluated().size();
  views.throw_in("side", "TypeError: boom");
  EXPECT_EQ(call("main", "emit", R"({"event":"ping"})"),
            R"(deliver [0] {"event":"ping","payload":null})");
  EXPECT_EQ(scripts_since(seen), (std::vector<std::string>{"side", "third"}));
  auto evaluated = views.evaluated();
  EXPECT_EQ(evaluated[seen - 2].script, delivery_script("ping", "null", {1}));
  EXPECT_EQ(evaluated[seen - 1].script, delivery_script("ping", "null", {2}));

  views.remove("main");
  EXPECT_EQ(call("third", "emit_to", R"({"target":{"kind":"App"},"event":"ping"})"),
            R"(deliver [2] {"event":"ping","payload":null})");
  EXPECT_EQ(scripts_since(seen), (std::vector<std::string>{"side"}));
  EXPECT_EQ(views.evaluated().back().script, delivery_script("ping", "null", {1}));

  // A request not from the page's transport client (a frame's own fetch) cannot run
  // listeners from its answer: its own web view gets the script like the others.
  EXPECT_EQ(call("third", "emit", R"({"event":"ping"})", false), "null");
  EXPECT_EQ(scripts_since(seen), (std::vector<std::string>{"side", "third"}));
  EXPECT_EQ(views.evaluated().back().script, delivery_script("ping", "null", {2}));
}

TEST_F(EventServiceTest, ArgumentErrors) {
  const std::string rule =
      "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
  const struct {
    const char* command;
    const char* payload;
    std::string error;
  } cases[] = {
      {"listen", R"({"target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", R"({"event":"a.b","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + rule},
      {"listen", R"({"event":"a b","handler":1})",
       "invalid args `event` for command `listen`: " + rule},
      {"listen", "{\"event\":\"a\u2028b\",\"target\":{\"kind\":\"Any\"},\"handler\":1}",
       "invalid args `event` for command `listen`: " + rule},
      {"listen", R"({"event":"it's","target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: " + rule},
      {"listen", R"({"event":5,"target":{"kind":"Any"},"handler":1})",
       "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
      {"listen", R"({"event":"a","handler":1})",
       "invalid args `target` for command `listen`: command listen missing required key target"},
      {"listen", R"({"event":"a","target":{"kind":"Window"},"handler":1})",
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen", R"({"event":"a","target":{"kind":"Any"}})",
       "invalid args `handler` for command `listen`: command listen missing required key "
       "handler"},
      {"listen", R"({"event":"a","target":{"kind":"Any"},"handler":-1})",
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"unlisten", R"({"event":"a"})",
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
       "eventId"},
      {"unlisten", R"({"event":"a.b","eventId":1})",
       "invalid args `event` for command `unlisten`: " + rule},
      {"emit", R"({"payload":1})",
       "invalid args `event` for command `emit`: command emit missing required key event"},
      {"emit", R"({"event":"a/b:c.d"})", "invalid args `event` for command `emit`: " + rule},
      {"emit_to", R"({"event":"a"})",
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"emit_to", R"({"target":{"kind":"Tab"},"event":"a"})",
       "invalid args `target` for command `emit_to`: unknown variant `Tab`, expected one of "
       "`Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {"emit_to", R"({"target":{"kind":"App"},"event":"a\"b"})",
       "invalid args `event` for command `emit_to`: " + rule},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("main", c.command, c.payload), c.error) << c.command << " " << c.payload;
  }
  EXPECT_TRUE(views.evaluated().empty());
  EXPECT_EQ(context.events().listeners().next_id(), 0u);
}

// A page cannot grow the registry without bound: names are at most 1,024
// characters (not bytes), and a web view holds at most 10,000 subscriptions.
TEST_F(EventServiceTest, ListenersAreBoundedInCountAndNameLength) {
  std::string longest;
  for (int i = 0; i < 1024; ++i) longest += "đ";  // two bytes each
  EXPECT_EQ(call("main", "listen",
                 R"({"event":")" + longest + R"(","target":{"kind":"Any"},"handler":1})"),
            "0");
  const std::string too_long(1025, 'a');
  for (const char* command : {"listen", "unlisten", "emit"}) {
    EXPECT_EQ(
        call("main", command,
             R"({"event":")" + too_long + R"(","target":{"kind":"Any"},"handler":1,"eventId":0})"),
        "invalid args `event` for command `" + std::string(command) +
            "`: Event name must be at most 1024 characters long; this one has 1025.")
        << command;
  }

  ListenerRegistry& registry = context.events().listeners();
  for (std::uint32_t id = 1; registry.count("main") < kMaxListenersPerWebView; ++id) {
    ASSERT_EQ(registry.add("main", "many", ListenerTarget::any(), 1000 + id),
              ListenerRegistry::Added::kKept);
  }
  std::size_t seen = views.evaluated().size();
  const std::string payload = R"({"event":"x","target":{"kind":"Any"},"handler":1})";
  EXPECT_EQ(call("main", "listen", payload),
            "too many listeners: this web view holds 10000, the limit is 10000");
  EXPECT_TRUE(scripts_since(seen).empty());  // the page is not touched
  EXPECT_EQ(registry.add("main", "x", ListenerTarget::any(), 1), ListenerRegistry::Added::kFull);
  EXPECT_EQ(registry.count("main"), kMaxListenersPerWebView);
  // Another web view has its own room; an unlisten makes room again.
  EXPECT_EQ(call("side", "listen", payload), "1");
  EXPECT_EQ(call("main", "unlisten", R"({"event":"many","eventId":1001})"), "null");
  EXPECT_EQ(registry.count("main"), kMaxListenersPerWebView - 1);

  // Filled up while the listen script ran: the record is refused at the end too.
  views.between = [&registry] { registry.add("main", "late", ListenerTarget::any(), 99); };
  EXPECT_EQ(call("main", "listen", payload),
            "too many listeners: this web view holds 10000, the limit is 10000");
  views.between = nullptr;
  EXPECT_EQ(registry.count("main", "x"), 0U);
  registry.forget_web_view("main");
  EXPECT_EQ(registry.count("main"), 0U);
}

// The shell's own emissions run on the pool, one at a time, so a window's events
// reach its page in the order they happened.
TEST_F(EventServiceTest, ShellEmissionsKeepTheirOrderAndFilters) {
  call("main", "listen",
       R"({"event":"bridge://resize","target":{"kind":"Window","label":"main"},"handler":1})");
  call("main", "listen",
       R"({"event":"bridge://resize","target":{"kind":"Webview","label":"main"},"handler":2})");
  call(
      "side", "listen",
      R"({"event":"bridge://resize","target":{"kind":"WebviewWindow","label":"side"},"handler":3})");
  const std::size_t before = views.evaluated().size();
  for (int i = 0; i < 200; ++i) {
    base::json::Value size = base::json::Value::object();
    size.set("width", i);
    context.events().emit_to_window(i % 2 == 0 ? "main" : "side", "bridge://resize", size);
  }
  context.events().emit("bridge://resize", nullptr);
  tasks.finish();

  const auto evaluated = views.evaluated();
  ASSERT_EQ(evaluated.size(), before + 202);
  for (int i = 0; i < 200; ++i) {
    const auto& got = evaluated[before + static_cast<std::size_t>(i)];
    const bool main = i % 2 == 0;
    EXPECT_EQ(got.label, main ? "main" : "side");
    // The "Webview" subscription is not a window's listener.
    EXPECT_EQ(got.script,
              delivery_script("bridge://resize", "{\"width\":" + std::to_string(i) + "}",
                              {main ? 0u : 2u}));
  }
  EXPECT_EQ(evaluated[before + 200].script, delivery_script("bridge://resize", "null", {0, 1}));
  EXPECT_EQ(evaluated[before + 201].script, delivery_script("bridge://resize", "null", {2}));
}

}  // namespace
}  // namespace kelvora::bridge
