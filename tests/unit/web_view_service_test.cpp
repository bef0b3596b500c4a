/*
 * Exercises the web view commands of a WebViewService over fake windows and web views: listing,
 * position and size lookups, refusals, and answers that depend on the main thread. The fixture
 * connects the service to the fake application through a ServiceContext, and its call helper sends
 * one command and returns the answer as text. Calls made on the test's own thread are answered
 * before handle returns. Commands sent from another thread wait until the main thread's pending
 * work is run or its loop is closed.
 */
#include "bridge/web_view_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/service_page_scripts.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using testing::Answers;
using testing::FakeApplication;
using testing::FakeWebViews;

// Two windows; the window `side` holds a web view with a label of its own.
struct WebViewServiceTest : ::testing::Test {
  // The windows come first because the rectangle is set on the window found as `side`. The main
  // window gets no rectangle, and its web view is expected at 0,0 with 800 by 600. The service is
  // initialised before the application is attached, so initialise has to succeed without one.
  WebViewServiceTest() {
    for (const char* label : {"main", "side"}) {
      platform::WindowSpec spec;
      spec.label = label;
      EXPECT_TRUE(app.create_window(spec).has_value());
    }
    views.add("main", "main", "http://localhost:9003/chat");
    views.add("lesson", "side", "http://localhost:9003/chat");
    app.find_window("side")->web_view_rect = {{0, 48}, {1024, 720}};
    EXPECT_TRUE(service.initialise(context, base::json::Value()).has_value());
    context.attach(app);
  }

  // Suits commands the service accepts, answered by the time handle returns; the placeholder text
  // makes a missing answer show up as a plain mismatch.
  std::string call(const std::string& command, const std::string& payload = "{}",
                   WebViewRef from = {"main", "main"}) {
    Answers answers;
    auto sent = testing::invocation(command, payload, std::move(from), answers.responder());
    EXPECT_TRUE(service.handle(sent)) << command;
    return answers.only().value_or("<no single answer>");
  }

  FakeWebViews views;
  base::TaskPool tasks{1};
  // Built from views and tasks, so both must be declared above it: members are initialised in
  // declaration order and destroyed in reverse.
  ServiceContext context{views, tasks};
  FakeApplication app;
  WebViewService service;
};

// The lesson entry is expected first although main was added first, and the text is compared
// whole, so a change of order fails.
TEST_F(WebViewServiceTest, ListsWebViewsWithTheirWindows) {
  EXPECT_EQ(call("get_all_webviews"),
            R"([{"window_label":"side","label":"lesson"},{"window_label":"main","label":"main"}])");
  EXPECT_EQ(service.page_script(), print_page_script());
}

// A missing, null or empty label means the calling web view, so the same payload gives different
// results for main and lesson.
TEST_F(WebViewServiceTest, LabelSelectsTheWebViewAndDefaultsToTheCallers) {
  const WebViewRef lesson{"side", "lesson"};
  for (const char* own : {"{}", R"({"label":null})", R"({"label":""})"}) {
    EXPECT_EQ(call("webview_position", own), R"({"x":0,"y":0})") << own;
    EXPECT_EQ(call("webview_size", own), R"({"width":800,"height":600})") << own;
    EXPECT_EQ(call("webview_position", own, lesson), R"({"x":0,"y":48})") << own;
    EXPECT_EQ(call("webview_size", own, lesson), R"({"width":1024,"height":720})") << own;
  }
  EXPECT_EQ(call("webview_size", R"({"label":"lesson"})"), R"({"width":1024,"height":720})");
  EXPECT_EQ(call("webview_size", R"({"label":"main"})", lesson), R"({"width":800,"height":600})");
  // A window label is not a web view label.
  for (const char* other : {R"({"label":"side"})", R"({"label":"ghost"})"}) {
    EXPECT_EQ(call("webview_position", other), "error: webview not found") << other;
    EXPECT_EQ(call("webview_size", other), "error: webview not found") << other;
  }
  // A web view whose window is gone.
  app.close_window("side");
  EXPECT_EQ(call("webview_size", "{}", lesson), "error: webview not found");
  // A label of the wrong type is an argument error and does not fall back to the caller's web
  // view.
  EXPECT_EQ(call("webview_size", R"({"label":false})"),
            "error: invalid args `label` for command `webview_size`: invalid type: boolean "
            "`false`, expected a string");
}

// Refused commands still count as handled: handle returns true and the page gets an error. For an
// unknown name it returns false and leaves the responder unused.
TEST_F(WebViewServiceTest, RefusedAndUnknownCommands) {
  for (const char* command :
       {"create_webview", "create_webview_window", "webview_close", "set_webview_size",
        "set_webview_position", "set_webview_focus", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_zoom", "webview_hide", "webview_show", "print",
        "reparent", "clear_all_browsing_data"}) {
    EXPECT_EQ(service.execution(command), Execution::kInline) << command;
    EXPECT_EQ(call(command), "error: the webview command `" + std::string(command) +
                                 "` is not available to pages of this application");
  }
  for (const char* command : {"get_all_webviews", "webview_position", "webview_size"}) {
    EXPECT_EQ(service.execution(command), Execution::kTaskPool) << command;
  }
  for (const char* unknown : {"internal_toggle_devtools", "get_all_windows", "inner_size", ""}) {
    Answers answers;
    auto sent = testing::invocation(unknown, "{}", {"main", "main"}, answers.responder());
    EXPECT_FALSE(service.handle(sent)) << unknown;
    EXPECT_TRUE(answers.all().empty()) << unknown;
  }
}

TEST_F(WebViewServiceTest, AnswersFromTheMainThreadOrTheLoopEndedError) {
  Answers answers;
  std::thread([&] {
    auto sent = testing::invocation("webview_size", "{}", {"main", "main"}, answers.responder());
    EXPECT_TRUE(service.handle(sent));
  }).join();
  // The join guarantees that handle has returned, so the missing answer shows that the work is
  // queued for the main thread.
  EXPECT_TRUE(answers.all().empty());
  app.main_thread().run_pending();
  EXPECT_EQ(answers.all(), std::vector<std::string>{R"({"width":800,"height":600})"});

  const std::string ended = "error: " + std::string(platform::MainThread::kLoopEnded);
  Answers dropped;
  std::thread([&] {
    auto sent =
        testing::invocation("get_all_webviews", "{}", {"main", "main"}, dropped.responder());
    EXPECT_TRUE(service.handle(sent));
  }).join();
  // Closing the loop with the command still queued must answer it with the loop-ended error, so
  // the page is not left waiting.
  app.main_thread().close();
  EXPECT_EQ(dropped.all(), std::vector<std::string>{ended});
  // With no application attached, a new call gets the same error at once.
  context.detach();
  EXPECT_EQ(call("webview_position"), ended);
}

}  // namespace
}  // namespace kelvora::bridge
