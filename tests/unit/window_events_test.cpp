#include "bridge/window_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/task_pool.h"
#include "bridge/service_context.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using platform::FileDrag;
using Target = ListenerTarget;

// The JSON text the shell writes for `text`.
std::string normal(std::string_view text) {
  // Parsing and writing again gives the literal the writer's own spacing and number format, so
  // payloads can be compared as text.
  return base::json::write(base::json::parse(text).value());
}

struct WindowEventsTest : ::testing::Test {
  WindowEventsTest() {
    views.add("main", "main", "https://kelvora.app/chat");
    views.add("side", "side", "https://kelvora.app/side");
  }

  void subscribe(const std::string& web_view, std::string_view event, Target target,
                 std::uint32_t id) {
    context.events().listeners().add(web_view, event, std::move(target), id);
  }

  // Every script evaluated once the queued emissions have run, as "label: script".
  std::vector<std::string> delivered() {
    // Must come before the scripts are read, as emissions may still be waiting in the pool.
    tasks.finish();
    std::vector<std::string> out;
    for (const auto& e : views.evaluated()) out.push_back(e.label + ": " + e.script);
    return out;
  }

  static std::string in(const std::string& label, std::string_view event, std::string_view payload,
                        const std::vector<std::uint32_t>& ids) {
    // Uses the bridge's own `delivery_script`, so these tests pin the event, payload and ids, not
    // the wording of the script.
    return label + ": " + delivery_script(event, normal(payload), ids);
  }

  testing::FakeWebViews views;
  // Two workers could run emissions side by side, yet the tests compare deliveries in order.
  // Events must therefore reach the pages in the order they happened.
  base::TaskPool tasks{2};
  ServiceContext context{views, tasks};
  WindowEvents events{context};
};

// The window events reach the window's own listeners ("Window" and "WebviewWindow"
// with its label, in any web view) and "Any"; a "Webview" listener of the same label
// or another window's listener gets nothing.
TEST_F(WindowEventsTest, WindowEventsCarryTheirPayloadToTheWindowsListeners) {
  const struct {
    std::string_view event;
    std::function<void(WindowEvents&)> happen;
    std::string_view payload;
  } cases[] = {
      {kResizedEvent,
       [](WindowEvents& e) {
         e.on_resized("main", {1280, 860});
       },
       R"({"width":1280,"height":860})"},
      {kMovedEvent,
       [](WindowEvents& e) {
         e.on_moved("main", {-20, 7});
       },
       R"({"x":-20,"y":7})"},
      {kCloseRequestedEvent, [](WindowEvents& e) { e.on_close_requested("main"); }, "null"},
      {kDestroyedEvent, [](WindowEvents& e) { e.on_destroyed("main"); }, "null"},
      {kFocusEvent, [](WindowEvents& e) { e.on_focus_changed("main", true); }, "null"},
      {kBlurEvent, [](WindowEvents& e) { e.on_focus_changed("main", false); }, "null"},
      {kScaleChangedEvent,
       [](WindowEvents& e) {
         e.on_scale_changed("main", 1.5, {1920, 1290});
       },
       R"({"scaleFactor":1.5,"size":{"width":1920,"height":1290}})"},
      {kThemeChangedEvent,
       [](WindowEvents& e) { e.on_theme_changed("main", platform::Theme::Dark); }, R"("dark")"},
      {kThemeChangedEvent,
       [](WindowEvents& e) { e.on_theme_changed("main", platform::Theme::Light); }, R"("light")"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    subscribe("main", c.event, Target::window("main"), 1);
    subscribe("main", c.event, Target::web_view_window("main"), 2);
    subscribe("main", c.event, Target::web_view("main"), 3);
    subscribe("main", c.event, Target::any(), 4);
    subscribe("main", c.event, Target::any_label("side"), 5);
    subscribe("side", c.event, Target::window("main"), 6);
    subscribe("side", c.event, Target::window("side"), 7);
  }
  for (const auto& c : cases) {
    c.happen(events);
    expected.push_back(in("main", c.event, c.payload, {1, 2, 4}));
    expected.push_back(in("side", c.event, c.payload, {6}));
  }
  EXPECT_EQ(delivered(), expected);
}

// Drag events go to everything named after the web view, and "Any".
TEST_F(WindowEventsTest, FileDragsReachTheWebViewsListeners) {
  for (std::string_view event :
       {kDragEnterEvent, kDragOverEvent, kDragDropEvent, kDragLeaveEvent}) {
    subscribe("main", event, Target::any_label("main"), 1);
    subscribe("main", event, Target::web_view("main"), 2);
    subscribe("main", event, Target::window("main"), 3);
    subscribe("main", event, Target::any(), 4);
    subscribe("main", event, Target::web_view("side"), 5);
    subscribe("main", event, Target::app(), 6);
    subscribe("side", event, Target::web_view("side"), 7);
  }
  const std::vector<std::string> paths = {"/home/an/Bài 1.pdf", R"(/tmp/it's "x" \ y.txt)"};
  events.on_file_drag("main", {FileDrag::Phase::Enter, paths, {10, 20}});
  events.on_file_drag("main", {FileDrag::Phase::Over, {}, {11, -3}});
  events.on_file_drag("main", {FileDrag::Phase::Drop, paths, {12, 22}});
  events.on_file_drag("main", {FileDrag::Phase::Leave, {}, {}});

  const std::string paths_json = R"(["/home/an/Bài 1.pdf","/tmp/it's \"x\" \\ y.txt"])";
  EXPECT_EQ(delivered(),
            (std::vector<std::string>{
                in("main", kDragEnterEvent,
                   R"({"paths":)" + paths_json + R"(,"position":{"x":10,"y":20}})", {1, 2, 3, 4}),
                in("main", kDragOverEvent, R"({"position":{"x":11,"y":-3}})", {1, 2, 3, 4}),
                in("main", kDragDropEvent,
                   R"({"paths":)" + paths_json + R"(,"position":{"x":12,"y":22}})", {1, 2, 3, 4}),
                in("main", kDragLeaveEvent, "null", {1, 2, 3, 4}),
            }));
}

TEST_F(WindowEventsTest, CreatedWindowsAndWebViewsAreToldToEveryone) {
  for (std::string_view event : {kWindowCreatedEvent, kWebViewCreatedEvent}) {
    subscribe("main", event, Target::window("main"), 1);
    subscribe("main", event, Target::app(), 2);
    subscribe("side", event, Target::any(), 3);
  }
  events.on_window_created("side");
  events.on_web_view_created("side");
  EXPECT_EQ(delivered(), (std::vector<std::string>{
                             in("main", kWindowCreatedEvent, R"({"label":"side"})", {1, 2}),
                             in("side", kWindowCreatedEvent, R"({"label":"side"})", {3}),
                             in("main", kWebViewCreatedEvent, R"({"label":"side"})", {1, 2}),
                             in("side", kWebViewCreatedEvent, R"({"label":"side"})", {3}),
                         }));
}

// A page keeps its window open only by listening for that window's close request;
// the request is told whether or not it kept the window.
TEST_F(WindowEventsTest, CloseRequestKeepsTheWindowOnlyForAnAimedListener) {
  const struct {
    const char* web_view;
    Target target;
    bool keeps;
  } cases[] = {
      {"main", Target::window("main"), true},
      {"main", Target::web_view_window("main"), true},
      {"side", Target::window("main"), true},
      {"main", Target::any(), false},
      {"main", Target::web_view("main"), false},
      {"main", Target::any_label("main"), false},
      {"main", Target::app(), false},
      {"main", Target::window("side"), false},
  };
  subscribe("main", kCloseRequestedEvent, Target::any(), 4);
  EXPECT_FALSE(events.on_close_requested("main"));
  EXPECT_EQ(delivered(), (std::vector<std::string>{in("main", kCloseRequestedEvent, "null", {4})}));
  context.events().listeners().remove(kCloseRequestedEvent, 4);

  for (const auto& c : cases) {
    subscribe(c.web_view, kCloseRequestedEvent, c.target, 9);
    EXPECT_EQ(events.on_close_requested("main"), c.keeps)
        << c.web_view << " " << base::json::write(c.target.to_json());
    context.events().listeners().remove(kCloseRequestedEvent, 9);
  }
  EXPECT_FALSE(events.on_close_requested("main"));
}

// A new document starts without what the last one set up: its subscriptions (so it
// no longer holds its window open) and the channel values it never fetched. Other
// web views keep theirs.
TEST_F(WindowEventsTest, DocumentEndForgetsOnlyThatWebViewsSubscriptionsAndValues) {
  subscribe("main", kCloseRequestedEvent, Target::window("main"), 1);
  subscribe("main", kResizedEvent, Target::any(), 2);
  subscribe("side", kResizedEvent, Target::any(), 3);
  const std::uint32_t main_value = context.channels().cache().store("main", {});
  const std::uint32_t side_value = context.channels().cache().store("side", {});
  // The listener has to hold the window first, or the false expected after the document's end
  // would prove nothing.
  ASSERT_TRUE(events.on_close_requested("main"));

  events.on_document_ended("main");
  EXPECT_FALSE(events.on_close_requested("main"));
  // The resize listener of "main" is aimed at "Any", so this shows that subscriptions go by the
  // web view they live in, not by their target.
  EXPECT_EQ(context.events().listeners().count("main", kResizedEvent), 0u);
  EXPECT_EQ(context.events().listeners().count("side", kResizedEvent), 1u);
  // A stored value is taken with its id and the label of its web view; both are right here, so an
  // empty result means the value was dropped.
  EXPECT_FALSE(context.channels().cache().take(main_value, "main").has_value());
  EXPECT_TRUE(context.channels().cache().take(side_value, "side").has_value());
}

}  // namespace
}  // namespace kelvora::bridge
