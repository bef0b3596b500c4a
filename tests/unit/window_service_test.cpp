#include "bridge/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "bridge/access_table.h"
#include "bridge/permissions.h"
#include "services/permission_catalogue.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using platform::WindowFlags;
using testing::Answers;
using testing::FakeApplication;
using testing::FakeWebViews;
using testing::FakeWindow;

struct WindowServiceTest : ::testing::Test {
  WindowServiceTest() {
    for (const char* label : {"main", "side"}) {
      platform::WindowSpec spec;
      spec.label = label;
      EXPECT_TRUE(app.create_window(spec).has_value());
      views.add(label, label, "http://localhost:9003/chat");
    }
    app.find_window("main")->window_title = "Bài 1: Chào hỏi";
    app.find_window("side")->window_title = "side";
    EXPECT_TRUE(service.initialise(context, base::json::Value()).has_value());
    context.attach(app);
  }

  // Runs one command sent from the web view of window `from`, on the test's thread,
  // which is the fake main thread: the answer is there when this returns.
  std::string call(const std::string& command, const std::string& payload = "{}",
                   const std::string& from = "main") {
    Answers answers;
    auto sent = testing::invocation(command, payload, {from, from}, answers.responder());
    EXPECT_TRUE(service.handle(sent)) << command;
    return answers.only().value_or("<no single answer>");
  }

  FakeWindow& main() { return *app.find_window("main"); }

  FakeWebViews views;
  base::TaskPool tasks{1};
  ServiceContext context{views, tasks};
  FakeApplication app;
  WindowService service{"linux"};
};

TEST_F(WindowServiceTest, LabelSelectsTheWindowAndDefaultsToTheCallers) {
  for (const char* own : {"{}", R"({"label":null})", R"({"label":""})", R"({"label":"main"})"}) {
    EXPECT_EQ(call("title", own), R"("Bài 1: Chào hỏi")") << own;
    EXPECT_EQ(call("title", own, "side"),
              own == std::string(R"({"label":"main"})") ? R"("Bài 1: Chào hỏi")" : R"("side")")
        << own;
  }
  app.find_window("side")->visible = false;
  EXPECT_EQ(call("is_visible", R"({"label":"side"})"), "false");
  EXPECT_EQ(call("is_visible"), "true");

  // Labels are matched exactly; every command that takes one fails the same way.
  for (const char* other : {"ghost", "Main", "main ", "*"}) {
    const std::string payload = R"({"label":")" + std::string(other) + "\"}";
    for (const char* command : {"title", "inner_size", "theme", "primary_monitor",
                                "internal_toggle_maximize", "cursor_position"}) {
      EXPECT_EQ(call(command, payload), "error: window not found") << command << " " << other;
    }
    EXPECT_EQ(call("monitor_from_point", R"({"x":1,"y":1,"label":")" + std::string(other) + "\"}"),
              "error: window not found");
  }
  EXPECT_FALSE(main().state.maximized);

  EXPECT_EQ(call("title", R"({"label":5})"),
            "error: invalid args `label` for command `title`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_EQ(call("is_focused", R"({"label":["main"]})"),
            "error: invalid args `label` for command `is_focused`: invalid type: sequence, "
            "expected a string");
  EXPECT_EQ(call("title", R"({"label":{"toString":"main"}})"),
            "error: invalid args `label` for command `title`: invalid type: map, expected a "
            "string");

  // get_all_windows takes no label and ignores one.
  EXPECT_EQ(call("get_all_windows", R"({"label":"ghost"})"), R"(["main","side"])");
}

TEST_F(WindowServiceTest, AnswersHaveTheirRecordShapes) {
  main().scale = 2;
  main().inner = {{-1890, 80}, {2560, 940}};
  main().outer = {{-1900, 40}, {2580, 990}};
  app.cursor = {-640.5, 12.25};
  app.screens = {
      {"DP-1", {{0, 0}, {3840, 2160}}, {{0, 64}, {3840, 2096}}, 2},
      {std::nullopt, {{-1920, 0}, {1920, 1080}}, {{-1920, 0}, {1920, 1040}}, 1},
  };

  EXPECT_EQ(call("scale_factor"), "2");
  EXPECT_EQ(call("inner_position"), R"({"x":-1890,"y":80})");
  EXPECT_EQ(call("outer_position"), R"({"x":-1900,"y":40})");
  EXPECT_EQ(call("inner_size"), R"({"width":2560,"height":940})");
  EXPECT_EQ(call("outer_size"), R"({"width":2580,"height":990})");
  EXPECT_EQ(call("cursor_position"), R"({"x":-640.5,"y":12.25})");
  const std::string first =
      R"({"name":"DP-1","size":{"width":3840,"height":2160},"position":{"x":0,"y":0},)"
      R"("workArea":{"position":{"x":0,"y":64},"size":{"width":3840,"height":2096}},)"
      R"("scaleFactor":2})";
  const std::string second =
      R"({"name":null,"size":{"width":1920,"height":1080},"position":{"x":-1920,"y":0},)"
      R"("workArea":{"position":{"x":-1920,"y":0},"size":{"width":1920,"height":1040}},)"
      R"("scaleFactor":1})";
  EXPECT_EQ(call("available_monitors"), "[" + first + "," + second + "]");
  EXPECT_EQ(call("primary_monitor"), first);
  // The window's frame lies more on the left monitor than on the right one.
  EXPECT_EQ(call("current_monitor"), second);
  main().outer = {{5000, 5000}, {100, 100}};
  EXPECT_EQ(call("current_monitor"), "null");
  app.screens.clear();
  EXPECT_EQ(call("primary_monitor"), "null");
  EXPECT_EQ(call("available_monitors"), "[]");

  EXPECT_EQ(call("theme"), R"("light")");
  app.desktop_theme = platform::Theme::Dark;
  EXPECT_EQ(call("theme"), R"("dark")");
  main().window_title = "\"quoted\" \\ </script>";
  EXPECT_EQ(call("title"), R"("\"quoted\" \\ </script>")");
}

TEST_F(WindowServiceTest, EachStateCommandReadsItsOwnFlag) {
  const std::pair<const char*, bool WindowFlags::*> flags[] = {
      {"is_fullscreen", &WindowFlags::fullscreen},
      {"is_minimized", &WindowFlags::minimized},
      {"is_maximized", &WindowFlags::maximized},
      {"is_focused", &WindowFlags::focused},
      {"is_decorated", &WindowFlags::decorated},
      {"is_resizable", &WindowFlags::resizable},
      {"is_maximizable", &WindowFlags::maximizable},
      {"is_minimizable", &WindowFlags::minimizable},
      {"is_closable", &WindowFlags::closable},
      {"is_visible", &WindowFlags::visible},
      {"is_enabled", &WindowFlags::enabled},
      {"is_always_on_top", &WindowFlags::always_on_top},
  };
  const WindowFlags defaults;
  for (const auto& [flipped_command, flipped] : flags) {
    main().state = defaults;
    main().state.*flipped = !(defaults.*flipped);
    main().visible = main().state.visible;
    for (const auto& [command, member] : flags) {
      const bool expected = member == flipped ? !(defaults.*member) : defaults.*member;
      EXPECT_EQ(call(command), expected ? "true" : "false")
          << command << " with " << flipped_command << " flipped";
    }
  }
}

TEST_F(WindowServiceTest, MonitorFromPoint) {
  app.screens = {
      {"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1080}}, 1},
      {std::nullopt, {{1920, 0}, {1280, 1024}}, {{1920, 0}, {1280, 1024}}, 1},
  };
  // The name of the monitor found ("null" for the right one, which has none), or
  // "none" when the point is on no monitor.
  const auto found = [&](const std::string& payload) -> std::string {
    const std::string answer = call("monitor_from_point", payload);
    if (answer == "null") return "none";
    return base::json::write(*base::json::parse(answer).value().find("name"));
  };
  EXPECT_EQ(found(R"({"x":100,"y":100})"), R"("left")");
  EXPECT_EQ(found(R"({"x":1919.5,"y":1079.9})"), R"("left")");
  EXPECT_EQ(found(R"({"x":1920,"y":0})"), "null");
  EXPECT_EQ(found(R"({"x":3199,"y":1023,"label":"side"})"), "null");
  for (const char* outside : {R"({"x":3200,"y":0})", R"({"x":-0.5,"y":0})",
                              R"({"x":2000,"y":1030})", R"({"x":1e300,"y":-1e300})"}) {
    EXPECT_EQ(found(outside), "none") << outside;
  }

  const std::string invalid = "error: invalid args `";
  EXPECT_EQ(call("monitor_from_point", R"({"y":1})"),
            invalid +
                "x` for command `monitor_from_point`: command monitor_from_point missing required "
                "key x");
  EXPECT_EQ(call("monitor_from_point", R"({"x":1})"),
            invalid +
                "y` for command `monitor_from_point`: command monitor_from_point missing required "
                "key y");
  EXPECT_EQ(
      call("monitor_from_point", R"({"x":"100","y":1})"),
      invalid + "x` for command `monitor_from_point`: invalid type: string \"100\", expected f64");
  EXPECT_EQ(call("monitor_from_point", R"({"x":1,"y":null})"),
            invalid + "y` for command `monitor_from_point`: invalid type: null, expected f64");
  EXPECT_EQ(
      call("monitor_from_point", R"({"x":true,"y":{}})"),
      invalid + "x` for command `monitor_from_point`: invalid type: boolean `true`, expected f64");
}

TEST_F(WindowServiceTest, ToggleMaximizeAndWindowSystemErrors) {
  EXPECT_EQ(call("internal_toggle_maximize"), "null");
  EXPECT_TRUE(main().state.maximized);
  EXPECT_EQ(call("is_maximized"), "true");
  EXPECT_EQ(call("internal_toggle_maximize"), "null");
  EXPECT_FALSE(main().state.maximized);
  main().state.resizable = false;
  EXPECT_EQ(call("internal_toggle_maximize"), "null");
  EXPECT_FALSE(main().state.maximized);
  EXPECT_EQ(call("internal_toggle_maximize", R"({"label":"side"})"), "null");
  EXPECT_TRUE(app.find_window("side")->state.maximized);

  // Failures the window system reports reach the page framed once.
  const std::string wayland = "the window system does not tell windows their place on the desktop";
  main().positions_error = wayland;
  for (const char* command : {"inner_position", "outer_position", "outer_size"}) {
    EXPECT_EQ(call(command), "error: runtime error: " + wayland) << command;
  }
  EXPECT_EQ(call("inner_size"), R"({"width":800,"height":600})");
  main().toggle_error = "the window is not shown yet";
  EXPECT_EQ(call("internal_toggle_maximize"), "error: runtime error: the window is not shown yet");
  app.cursor_error = "the seat has no pointer";
  EXPECT_EQ(call("cursor_position"), "error: runtime error: the seat has no pointer");
}

// The commands pages may call are the ones the service carries out; the others it
// knows are answered with an error, and names it does not know are left to the
// router.
TEST_F(WindowServiceTest, KnownCommandsAndTheAccessTableAgree) {
  auto table =
      AccessTable::build(services::permission_catalogue(), application_capability()).value();
  std::vector<std::string> allowed;
  for (const auto& [command, grants] : table.allowed()) {
    if (command.starts_with("plugin:window|")) allowed.push_back(command.substr(14));
  }
  ASSERT_EQ(allowed.size(), 26u);
  for (const std::string& command : allowed) {
    EXPECT_EQ(service.execution(command), Execution::kTaskPool) << command;
    const std::string answer = call(command, R"({"x":1,"y":1})");
    EXPECT_FALSE(answer.starts_with("error")) << command << ": " << answer;
  }

  std::string listed;
  for (const PermissionKey& key : services::permission_catalogue()) {
    if (key.key == "core:window") listed = key.commands;
  }
  const bool maximized = main().state.maximized;
  std::size_t refused = 0;
  for (std::size_t start = 0; start < listed.size();) {
    std::size_t end = std::min(listed.find(' ', start), listed.size());
    const std::string command = listed.substr(start, end - start);
    start = end + 1;
    if (command == "set_overlay_icon" ||
        std::find(allowed.begin(), allowed.end(), command) != allowed.end()) {
      continue;
    }
    ++refused;
    EXPECT_EQ(service.execution(command), Execution::kInline) << command;
    EXPECT_EQ(call(command, R"({"label":"main"})"),
              "error: the window command `" + command +
                  "` is not available to pages of this application");
  }
  EXPECT_EQ(refused, 49u);
  EXPECT_EQ(main().state.maximized, maximized);

  for (const char* unknown : {"set_overlay_icon", "internal_toggle_devtools", "", "Title", "title ",
                              "get_all_webviews", "plugin:window|title"}) {
    Answers answers;
    auto sent = testing::invocation(unknown, "{}", {"main", "main"}, answers.responder());
    EXPECT_FALSE(service.handle(sent)) << unknown;
    EXPECT_TRUE(answers.all().empty()) << unknown;
    EXPECT_EQ(service.execution(unknown), Execution::kInline) << unknown;
  }
}

TEST_F(WindowServiceTest, WorkIsHandedToTheMainThreadAndAnsweredThere) {
  Answers answers;
  std::thread worker([&] {
    auto sent = testing::invocation("inner_size", "{}", {"main", "main"}, answers.responder());
    EXPECT_TRUE(service.handle(sent));
  });
  worker.join();
  EXPECT_TRUE(answers.all().empty());
  EXPECT_EQ(app.main_thread().run_pending(), 1u);
  EXPECT_EQ(answers.all(), std::vector<std::string>{R"({"width":800,"height":600})"});
}

TEST_F(WindowServiceTest, AfterTheLoopEndedEveryCommandIsAnsweredAtOnce) {
  const std::string ended = "error: " + std::string(platform::MainThread::kLoopEnded);
  // Work the main thread dropped unrun, and work handed over after it closed.
  Answers dropped;
  std::thread before([&] {
    auto sent = testing::invocation("title", "{}", {"main", "main"}, dropped.responder());
    EXPECT_TRUE(service.handle(sent));
  });
  before.join();
  app.main_thread().close();
  EXPECT_EQ(dropped.all(), std::vector<std::string>{ended});

  Answers refused;
  std::thread after([&] {
    auto sent = testing::invocation("get_all_windows", "{}", {"main", "main"}, refused.responder());
    EXPECT_TRUE(service.handle(sent));
  });
  after.join();
  EXPECT_EQ(refused.all(), std::vector<std::string>{ended});

  // The application is gone.
  context.detach();
  for (const char* command :
       {"title", "get_all_windows", "internal_toggle_maximize", "monitor_from_point"}) {
    EXPECT_EQ(call(command, R"({"x":0,"y":0})"), ended) << command;
  }
  // Argument errors and refusals need no application.
  EXPECT_EQ(call("monitor_from_point"),
            "error: invalid args `x` for command `monitor_from_point`: command "
            "monitor_from_point missing required key x");
  EXPECT_EQ(call("show"),
            "error: the window command `show` is not available to pages of this application");
}

}  // namespace
}  // namespace kelvora::bridge
