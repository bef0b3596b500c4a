/*
 * Drives the notification service through JSON commands, as a page would, against a fake desktop
 * that records what it is asked to show. A `notify` call has its options read first, then passes
 * the rate limit, and is then shown at once or kept for its date, where a second limit applies to
 * how many may wait. Two clocks set by the tests steer this: `steady` refills the rate limit, and
 * `wall` decides whether a date has passed. Dated notifications appear when a test calls
 * `run_due`.
 */
#include "services/notification_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/service_page_scripts.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_platform.h"

namespace kelvora::services {
namespace {

using std::chrono::seconds;
using testing::FakeApplication;
using testing::FakeWebViews;

// 2025-03-01T10:00:00Z.
const std::chrono::system_clock::time_point kNow{std::chrono::milliseconds(1740823200000)};

// The service's clocks are lambdas that read `steady` and `wall` through `this` on each call, so a
// test moves time by assigning to a field. `service` is declared last and so destroyed first,
// before the fields and the context it uses.
struct NotificationServiceTest : ::testing::Test {
  NotificationServiceTest() {
    platform::WindowSpec spec;
    spec.label = "main";
    EXPECT_TRUE(app.create_window(spec).has_value());
    context.attach(app);
    EXPECT_TRUE(service.initialise(context, base::json::Value()).has_value());
  }

  // Runs one command as the router hands it over and returns its answer: the JSON
  // text, or the error text of a rejection.
  std::string call(const std::string& command, const std::string& payload) {
    // The two texts in angle brackets keep apart a command the service does not know and one it
    // took but had not answered when the call returned.
    auto answer = testing::call_service(service, command, payload);
    if (!answer.taken) return "<not taken>";
    return answer.ok ? answer.text : "<no answer>";
  }

  // The options are spliced in as raw JSON, so a test can also pass a list or a wrong type.
  std::string notify(const std::string& options) {
    return call("notify", R"({"options":)" + options + "}");
  }

  std::string at(std::chrono::system_clock::time_point when) {
    // The offset is added to 10:00:00 as seconds of the day: `kNow` plus 90 s gives 36090, written
    // as 10:01:30Z, and minus 30 s gives 09:59:30Z. The date is fixed, so offsets must stay within
    // that day.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - kNow).count();
    // Dates as a page writes them, whole seconds after 10:00:00Z.
    const auto s = 10 * 3600 + ms / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "2025-03-01T%02lld:%02lld:%02lldZ",
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return std::string(R"({"title":"Hẹn giờ","schedule":{"at":{"date":")") + text + "\"}}}";
  }

  testing::FakeNotifications& desktop() { return app.desktop_notifications; }

  FakeWebViews views;
  base::TaskPool tasks{1};
  bridge::ServiceContext context{views, tasks};
  FakeApplication app;
  std::chrono::steady_clock::time_point steady{seconds(1000)};
  std::chrono::system_clock::time_point wall = kNow;
  NotificationService service{
      "Kelvora", NotificationClocks{[this] { return steady; }, [this] { return wall; }}};
};

// A command the service does not know reports inline execution and is not taken. Names are matched
// with their case, which is why `Notify` is in the second list.
TEST_F(NotificationServiceTest, ThreeCommandsOnThePoolOthersAreNotFound) {
  for (const char* command : {"notify", "request_permission", "is_permission_granted"}) {
    EXPECT_EQ(service.execution(command), bridge::Execution::kTaskPool) << command;
  }
  EXPECT_EQ(call("request_permission", "{}"), R"("granted")");
  EXPECT_EQ(call("is_permission_granted", "{}"), "true");
  for (const char* command : {"permission_state", "show", "batch", "cancel", "get_active",
                              "register_listener", "check_permissions", "Notify"}) {
    EXPECT_EQ(service.execution(command), bridge::Execution::kInline) << command;
    EXPECT_EQ(call(command, "{}"), "<not taken>") << command;
  }
  EXPECT_EQ(service.page_script(), bridge::notification_page_script());
}

TEST_F(NotificationServiceTest, NotifyShowsTitleBodyAndSoundAndAnswersNull) {
  EXPECT_EQ(notify(R"({"title":"Bài học mới","body":"Hôm nay: Akkusativ"})"), "null");
  // Without a title the application's name is used, as the second recorded notification shows.
  EXPECT_EQ(notify("{}"), "null");
  EXPECT_EQ(notify(R"({"body":"Chỉ có nội dung","sound":"NSUserNotificationDefaultSoundName"})"),
            "null");
  // The escapes are a NUL and an ESC character; both are dropped, which leaves `xy`. An empty
  // sound stays empty, and the unused members do not cause a refusal.
  EXPECT_EQ(notify(R"({"title":"x\u0000y\u001b","sound":"","silent":true,"icon":"/etc/passwd",)"
                   R"("largeIcon":"file:///etc/shadow","id":5,"attachments":[{"id":"a",)"
                   R"("url":"file:///home/user/.ssh/id_rsa"}]})"),
            "null");
  ASSERT_EQ(desktop().shown.size(), 4u);
  EXPECT_EQ(desktop().shown[0],
            (platform::DesktopNotification{"Bài học mới", "Hôm nay: Akkusativ", ""}));
  EXPECT_EQ(desktop().shown[1], (platform::DesktopNotification{"Kelvora", "", ""}));
  EXPECT_EQ(desktop().shown[2],
            (platform::DesktopNotification{"Kelvora", "Chỉ có nội dung", "message-new-instant"}));
  // Icons and attachments reach nothing: a page cannot make the desktop read a file.
  EXPECT_EQ(desktop().shown[3], (platform::DesktopNotification{"xy", "", ""}));
}

// Options that cannot be read are turned away before the rate limit counts them, so the full burst
// of ten is still there at the end.
TEST_F(NotificationServiceTest, BadOptionsAreRefusedWithTheArgumentErrorAndShowNothing) {
  EXPECT_EQ(call("notify", "{}"),
            "invalid args `options` for command `notify`: command notify missing required key "
            "options");
  EXPECT_EQ(notify(R"({"schedule":"at"})"),
            "invalid args `options` for command `notify`: invalid type: unit variant, expected "
            "struct variant");
  EXPECT_EQ(notify(R"({"schedule":{"every":{"interval":"fortnight","count":1}}})"),
            "invalid args `options` for command `notify`: unknown every kind 'fortnight'");
  EXPECT_EQ(notify("[]"),
            "invalid args `options` for command `notify`: invalid length 1, expected struct "
            "NotificationData with 20 elements");
  EXPECT_TRUE(desktop().shown.empty());
  // None of them used up the page's allowance.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(notify("{}"), "null") << i;
}

TEST_F(NotificationServiceTest, AFloodIsCutAtTheBurstThenOnePerSecond) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(notify(R"({"title":"spam"})"), "null") << i;
  // Refused calls do not lengthen the wait: after these hundred, one second is still enough for
  // the next place.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(notify(R"({"title":"spam"})"), kTooManyNotifications);
  EXPECT_EQ(desktop().shown.size(), 10u);
  // 999 ms gives nothing back, the next millisecond completes the second and gives one place, and
  // a second call at the same instant is refused.
  steady += std::chrono::milliseconds(999);
  EXPECT_EQ(notify("{}"), kTooManyNotifications);
  steady += std::chrono::milliseconds(1);
  EXPECT_EQ(notify("{}"), "null");
  EXPECT_EQ(notify("{}"), kTooManyNotifications);
  // A dated notification counts as well, when it is asked for.
  steady += seconds(1);
  EXPECT_EQ(notify(at(kNow + seconds(60))), "null");
  EXPECT_EQ(notify(at(kNow + seconds(60))), kTooManyNotifications);
  // 10 from the burst and 1 after the first full second; the dated one is counted in `dated` until
  // it is due.
  EXPECT_EQ(desktop().shown.size(), 11u);
  EXPECT_EQ(desktop().dated.size(), 1u);
}

// The six calls stay within the burst of ten, so `steady` need not move.
TEST_F(NotificationServiceTest, AtWaitsForItsDateOtherSchedulesShowAtOnce) {
  EXPECT_EQ(notify(at(kNow + seconds(90))), "null");
  EXPECT_EQ(notify(R"({"schedule":{"at":{"date":"2025-03-01T17:02:00+07:00","repeating":true}}})"),
            "null");
  EXPECT_EQ(notify(at(kNow - seconds(30))), "null");
  // A date equal to the present does not wait; only a later one does.
  EXPECT_EQ(notify(at(kNow)), "null");
  EXPECT_EQ(notify(R"({"schedule":{"interval":{"interval":{"hour":8}}}})"), "null");
  EXPECT_EQ(notify(R"({"schedule":{"every":{"interval":"day","count":2}}})"), "null");
  EXPECT_EQ(desktop().shown.size(), 4u);  // the past, the present and the two repeating forms
  ASSERT_EQ(desktop().dated.size(), 2u);
  EXPECT_EQ(desktop().dated[0].when, kNow + seconds(90));
  EXPECT_EQ(desktop().dated[0].notification.title, "Hẹn giờ");
  EXPECT_EQ(desktop().dated[1].when, kNow + seconds(120));  // 17:02+07:00; repeating adds nothing

  // At 100 s the notification dated 90 s is due and the one dated 120 s is not, so exactly one
  // more is shown.
  desktop().run_due(kNow + seconds(100));
  EXPECT_EQ(desktop().shown.size(), 5u);
  EXPECT_EQ(desktop().shown.back().title, "Hẹn giờ");
  desktop().run_due(kNow + seconds(120));
  EXPECT_EQ(desktop().shown.size(), 6u);
  EXPECT_TRUE(desktop().dated.empty());
}

TEST_F(NotificationServiceTest, AtMost64WaitAtOnce) {
  for (std::size_t i = 0; i < kMaxPendingNotifications; ++i) {
    // One second per call keeps the rate limit out of the way, so that the limit on waiting
    // notifications is the one reached.
    steady += seconds(1);
    // The dates differ by a second each, so `run_due` at 3600 s releases only the first.
    ASSERT_EQ(notify(at(kNow + seconds(3600 + i))), "null") << i;
  }
  steady += seconds(1);
  EXPECT_EQ(notify(at(kNow + seconds(7200))), kTooManyPending);
  steady += seconds(1);
  EXPECT_EQ(notify(at(kNow - seconds(1))), "null");  // a passed date does not wait
  EXPECT_EQ(desktop().dated.size(), kMaxPendingNotifications);

  desktop().run_due(kNow + seconds(3600));  // the first one is shown and frees its place
  steady += seconds(1);
  EXPECT_EQ(notify(at(kNow + seconds(7200))), "null");
  steady += seconds(1);
  EXPECT_EQ(notify(at(kNow + seconds(7200))), kTooManyPending);
}

TEST_F(NotificationServiceTest, ActivationBringsTheMainWindowForward) {
  EXPECT_FALSE(desktop().activated);
  EXPECT_EQ(notify("{}"), "null");
  // The desktop has no activation callback until the first notification; calling it stands for a
  // click on one.
  ASSERT_TRUE(desktop().activated);
  auto* main = app.find_window("main");
  // Hidden first, so that being visible afterwards can only come from the activation.
  main->hide();
  desktop().activated();
  EXPECT_EQ(main->presented, 1);
  EXPECT_TRUE(main->visible);
  // No page answer, no script: a click reaches nothing in the page.
  EXPECT_TRUE(main->web_view().scripts.empty());
  EXPECT_TRUE(views.evaluated().empty());
}

TEST_F(NotificationServiceTest, FromAWorkerTheDesktopIsReachedOnTheMainThread) {
  std::string answer;
  // The answer does not wait for the desktop: it is there after `join`, while showing is one task
  // still queued for the main thread. Waiting would block here, since the main thread sits in
  // `join`.
  std::thread worker([&] { answer = notify(R"({"title":"từ luồng khác"})"); });
  worker.join();
  EXPECT_EQ(answer, "null");
  EXPECT_TRUE(desktop().shown.empty());
  EXPECT_EQ(app.main_thread().run_pending(), 1u);
  ASSERT_EQ(desktop().shown.size(), 1u);
  EXPECT_EQ(desktop().shown[0].title, "từ luồng khác");
}

TEST_F(NotificationServiceTest, WithoutADesktopServerOrApplicationNotifyStillAnswers) {
  // First the desktop offers no notifications, then the context has no application at all. In both
  // cases the page gets the usual answer and nothing is recorded.
  app.has_notifications = false;
  EXPECT_EQ(notify("{}"), "null");
  EXPECT_EQ(notify(at(kNow + seconds(60))), "null");
  context.detach();
  EXPECT_EQ(notify("{}"), "null");
  EXPECT_EQ(notify(at(kNow + seconds(60))), "null");
  EXPECT_TRUE(desktop().shown.empty());
  EXPECT_TRUE(desktop().dated.empty());
}

}  // namespace
}  // namespace kelvora::services
