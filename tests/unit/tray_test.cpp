/*
 * Drives the tray icon through a fake application. The fixture opens a window labelled "main",
 * runs on_ready and keeps the id of the one icon this registers. Tests then choose menu ids or
 * send pointer events to that icon, and read the outcome from the window's presented counter and
 * the application's quit_status. The fixture has to succeed before a test body runs, so the
 * refused start-up is tested without it.
 */
#include "src/tray.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "src/shell_config.h"
#include "tests/support/fake_platform.h"

namespace kelvora::shell {
namespace {

using platform::PointerButton;
using platform::PointerButtonState;
using platform::StatusIconEvent;

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = create_shell_config().value();
    platform::WindowSpec main;
    main.label = "main";
    ASSERT_TRUE(app_.create_window(main).has_value());
    // The icon this builds takes the next number of the run's shared counter.
    expected_id_ =
        std::to_string(getpid()) + "-" + std::to_string(platform::next_status_icon_number() + 1);
    // Local on purpose to SetUp's scope: the object is gone before a test body runs, so the icon's
    // handlers must work without it.
    TrayStartup tray(config_.default_window_icon);
    ASSERT_TRUE(tray.on_ready(app_).has_value());
    // Fatal, since front() needs a non-empty list; a failed ASSERT in SetUp also keeps the test
    // body from running.
    ASSERT_EQ(app_.tray.order.size(), 1u);
    icon_id_ = app_.tray.order.front();
  }

  // Dereferences the lookup unchecked, so call it only while "main" is open.
  testing::FakeWindow& main_window() { return *app_.find_window("main"); }

  // Leaves kind at its default; a test that depends on the kind sets it afterwards.
  StatusIconEvent click(PointerButton button, PointerButtonState state) {
    StatusIconEvent event;
    event.icon_id = icon_id_;
    event.button = button;
    event.state = state;
    return event;
  }

  ShellConfig config_;
  testing::FakeApplication app_;
  std::string expected_id_;
  std::string icon_id_;
};

TEST_F(TrayTest, BuildsTheColourIconWithTheThreeItemMenu) {
  EXPECT_EQ(icon_id_, expected_id_);
  const platform::StatusIconSpec& spec = app_.tray.icons.at(icon_id_).spec;
  ASSERT_TRUE(spec.image);
  EXPECT_EQ(spec.image->width, 32u);
  EXPECT_EQ(spec.image->height, 32u);
  // The four-iterator form also compares lengths, so a truncated or padded copy of the pixels
  // fails too.
  EXPECT_TRUE(std::equal(spec.image->rgba.begin(), spec.image->rgba.end(),
                         config_.default_window_icon.pixels.begin(),
                         config_.default_window_icon.pixels.end()));
  EXPECT_FALSE(spec.template_image);
  EXPECT_FALSE(spec.menu_on_left_click);
  EXPECT_TRUE(spec.title.empty());
  EXPECT_TRUE(spec.tooltip.empty());
  EXPECT_TRUE(spec.visible);
  ASSERT_TRUE(spec.menu.has_value());
  const struct {
    const char* id;
    const char* text;
  } expected[] = {{"show", "Mở Kelvora"}, {"study", "Tiếp tục học"}, {"quit", "Thoát"}};
  // Fatal, because the loop indexes children by the expected table's size.
  ASSERT_EQ(spec.menu->children.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const platform::MenuNode& item = spec.menu->children[i];
    EXPECT_EQ(item.kind, platform::MenuNode::Kind::kPlain);
    EXPECT_EQ(item.id, expected[i].id);
    EXPECT_EQ(item.text, expected[i].text);
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator.has_value());
    EXPECT_TRUE(item.children.empty());
  }
}

TEST_F(TrayTest, ShowAndStudyBringTheMainWindowForwardAndQuitEndsWithZero) {
  // Hidden first, so that the visible check below proves the handler showed the window.
  main_window().visible = false;
  app_.tray.choose(icon_id_, "show");
  EXPECT_EQ(main_window().presented, 1);
  EXPECT_TRUE(main_window().visible);
  app_.tray.choose(icon_id_, "study");
  EXPECT_EQ(main_window().presented, 2);
  // Ids match exactly: a change of case, a trailing space or newline, an empty id or the window's
  // label does nothing, so the counter stays at 2.
  for (const char* other : {"", "Show", "quit ", "main", "show\n"}) {
    app_.tray.choose(icon_id_, other);
  }
  EXPECT_EQ(main_window().presented, 2);
  EXPECT_FALSE(app_.quit_status.has_value());
  app_.tray.choose(icon_id_, "quit");
  // An empty optional never equals 0, so this also fails if no quit was requested.
  EXPECT_EQ(app_.quit_status, 0);
  EXPECT_EQ(main_window().presented, 2);
}

// A physical click sends a press and then a release; acting on the release alone presents the
// window once per click.
TEST_F(TrayTest, OnlyTheReleaseOfTheLeftButtonBringsTheWindowForward) {
  const struct {
    StatusIconEvent::Kind kind;
    PointerButton button;
    PointerButtonState state;
    int presented;
  } cases[] = {
      {StatusIconEvent::Kind::kClick, PointerButton::kLeft, PointerButtonState::kDown, 0},
      {StatusIconEvent::Kind::kClick, PointerButton::kLeft, PointerButtonState::kUp, 1},
      {StatusIconEvent::Kind::kClick, PointerButton::kRight, PointerButtonState::kDown, 0},
      {StatusIconEvent::Kind::kClick, PointerButton::kRight, PointerButtonState::kUp, 0},
      {StatusIconEvent::Kind::kClick, PointerButton::kMiddle, PointerButtonState::kUp, 0},
      {StatusIconEvent::Kind::kDoubleClick, PointerButton::kLeft, PointerButtonState::kUp, 0},
      {StatusIconEvent::Kind::kEnter, PointerButton::kLeft, PointerButtonState::kUp, 0},
      {StatusIconEvent::Kind::kMove, PointerButton::kLeft, PointerButtonState::kUp, 0},
      {StatusIconEvent::Kind::kLeave, PointerButton::kLeft, PointerButtonState::kUp, 0},
  };
  for (const auto& c : cases) {
    // The fake lives through the whole table. Without the reset, the 1 left by the second row
    // would fail the third, which expects 0.
    main_window().presented = 0;
    StatusIconEvent event = click(c.button, c.state);
    event.kind = c.kind;
    app_.tray.send(icon_id_, event);
    EXPECT_EQ(main_window().presented, c.presented)
        << static_cast<int>(c.kind) << " " << static_cast<int>(c.button) << " "
        << static_cast<int>(c.state);
  }
  EXPECT_FALSE(app_.quit_status.has_value());
}

TEST_F(TrayTest, WithoutTheMainWindowTheHandlersDoNothing) {
  // A second window stays open, so a handler that fell back to another window would raise its
  // counter.
  platform::WindowSpec other;
  other.label = "other";
  ASSERT_TRUE(app_.create_window(other).has_value());
  app_.close_window("main");
  app_.tray.choose(icon_id_, "show");
  app_.tray.choose(icon_id_, "study");
  app_.tray.send(icon_id_, click(PointerButton::kLeft, PointerButtonState::kUp));
  EXPECT_EQ(app_.find_window("other")->presented, 0);
  EXPECT_FALSE(app_.quit_status.has_value());
}

TEST(TrayStartupFailure, TheStatusAreaRefusalIsTheStartUpError) {
  testing::FakeApplication app;
  // Set before on_ready, which has to return this text unchanged as its error message.
  app.tray.refusal = "the status area is full";
  const ShellConfig config = create_shell_config().value();
  TrayStartup tray(config.default_window_icon);
  auto done = tray.on_ready(app);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().message, "the status area is full");
}

}  // namespace
}  // namespace kelvora::shell
