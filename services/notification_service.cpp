/*
 * Answers the page's notification commands and passes accepted notifications to the desktop. A
 * notify call is decoded, checked against the rate and pending limits, and then queued for the
 * main thread, where it is shown now or scheduled for its date. The token bucket and pending count
 * are guarded by a mutex, because commands run on the task pool while pending places can also be
 * released from the main thread. initialise() has to run first, or hand_over() finds no context
 * and drops the notification.
 */
#include "services/notification_service.h"

#include <array>
#include <utility>

#include "bridge/page_scripts.h"
#include "services/notification_content.h"
#include "services/notification_options.h"

namespace kelvora::services {

namespace {

// Only execution() reads this list; handle() compares the names itself, so a new command has to be
// added in both places.
constexpr std::array<std::string_view, 3> kCommands = {"notify", "request_permission",
                                                       "is_permission_granted"};

// Falls back to the first listed window when none is labelled "main", and does nothing when there
// are no windows.
void present_main_window(platform::Application& app) {
  platform::Window* window = app.find_window("main");
  if (window == nullptr) {
    const auto labels = app.window_labels();
    if (!labels.empty()) window = app.find_window(labels.front());
  }
  if (window != nullptr) window->present();
}

}  // namespace

// The bucket starts full: ten calls at time 0 pass, an eleventh at 0.5 s is refused, and one more
// passes at 1 s.
NotificationService::NotificationService(std::string product_name, NotificationClocks clocks)
    : Service("notification"),
      product_name_(std::move(product_name)),
      clocks_(std::move(clocks)),
      tokens_(kNotificationBurst, kNotificationInterval) {}

std::optional<std::string> NotificationService::page_script() const {
  return bridge::notification_page_script();
}

bridge::Execution NotificationService::execution(std::string_view command) const {
  for (std::string_view known : kCommands) {
    if (command == known) return bridge::Execution::kTaskPool;
  }
  return bridge::Execution::kInline;
}

base::Result<void> NotificationService::initialise(bridge::ServiceContext& context,
                                                   const base::json::Value& /*settings*/) {
  // Only the pointer is kept, so the context must outlive its use by hand_over().
  context_ = &context;
  return {};
}

bool NotificationService::handle(bridge::Invocation& invocation) {
  const std::string& command = invocation.command();
  if (command == "notify") {
    notify(invocation);
  } else if (command == "request_permission") {
    invocation.responder.resolve("granted");
  } else if (command == "is_permission_granted") {
    invocation.responder.resolve(true);
  } else {
    // The responder is left untouched, so the caller still has to answer an unknown command.
    return false;
  }
  return true;
}

void NotificationService::notify(bridge::Invocation& invocation) {
  // Decoding comes before admit(), so malformed options cost the page no token.
  auto options = bridge::arg<NotificationData>(invocation, "options");
  if (!options) return invocation.responder.reject(options.error().message);

  // Only a date still ahead waits; the other forms, and a date already passed, show now.
  std::optional<std::chrono::system_clock::time_point> when;
  if (options->schedule) {
    if (const auto* at = std::get_if<ScheduleAt>(&options->schedule->form)) {
      if (at->date.utc > clocks_.wall()) when = at->date.utc;
    }
  }
  if (auto refused = admit(when.has_value())) return invocation.responder.reject(*refused);
  hand_over(desktop_notification(*options, product_name_), when);
  // Resolving means the notification was accepted, not that it was shown: hand_over() may have
  // dropped it or only queued it.
  invocation.responder.resolve(nullptr);
}

std::optional<std::string_view> NotificationService::admit(bool waits) {
  std::lock_guard lock(mutex_);
  // The token is taken before the pending check, so it stays spent when the 64-place cap refuses
  // the call.
  if (!tokens_.take(clocks_.steady())) return kTooManyNotifications;
  if (waits) {
    if (pending_ >= kMaxPendingNotifications) return kTooManyPending;
    ++pending_;
  }
  return std::nullopt;
}

void NotificationService::release_pending() {
  std::lock_guard lock(mutex_);
  // The test keeps the unsigned count from wrapping below zero.
  if (pending_ > 0) --pending_;
}

// The desktop is reached on the main thread; without an application (before the
// loop runs, after it ended) the notification is dropped, as a missing server drops it.
void NotificationService::hand_over(platform::DesktopNotification notification,
                                    std::optional<std::chrono::system_clock::time_point> when) {
  platform::MainThread* main = context_ != nullptr ? context_->main_thread() : nullptr;
  platform::Application* app = context_ != nullptr ? context_->application() : nullptr;
  if (main == nullptr || app == nullptr) {
    // admit() counted this notification as waiting. Each path that drops it must give the place
    // back, or dropped ones would use up the cap.
    if (when) release_pending();
    return;
  }
  // The task holds raw pointers to the service and the application, so both must still exist when
  // it runs. It is mutable so that the notification can be moved out.
  main->invoke([this, app, notification = std::move(notification), when]() mutable {
    platform::Notifications* desktop = app->notifications();
    if (desktop == nullptr) {
      if (when) release_pending();
      return;
    }
    if (!activation_set_) {
      desktop->set_activation_handler([app] { present_main_window(*app); });
      activation_set_ = true;
    }
    if (when) {
      // The pending place stays taken until this callback runs.
      desktop->show_at(std::move(notification), *when, [this] { release_pending(); });
    } else {
      desktop->show(std::move(notification));
    }
  });
}

}  // namespace kelvora::services
