#include "services/notification_service.h"

#include <utility>

#include "bridge/service_page_scripts.h"
#include "platform/main_thread.h"
#include "services/notification_content.h"
#include "services/notification_options.h"

namespace kelvora::services {

namespace {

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

NotificationService::NotificationService(std::string product_name, NotificationClocks clocks)
    : TableService("notification"),
      product_name_(std::move(product_name)),
      clocks_(std::move(clocks)),
      tokens_(kNotificationBurst, kNotificationInterval) {}

std::optional<std::string> NotificationService::page_script() const {
  return bridge::notification_page_script();
}

// Only the first three are carried out here; the others are this platform's gaps.
std::span<const bridge::Command<NotificationService>> NotificationService::commands() noexcept {
  using F = NotificationService;
  using bridge::Execution;
  using bridge::listed;
  static constexpr bridge::Command<F> kTable[] = {
      {"is_permission_granted", &F::is_permission_granted, Execution::kTaskPool},
      {"request_permission", &F::request_permission, Execution::kTaskPool},
      {"notify", &F::notify, Execution::kTaskPool},
      listed<F>("register_action_types", true),
      listed<F>("register_listener", true),
      listed<F>("cancel", true),
      listed<F>("get_pending", true),
      listed<F>("remove_active", true),
      listed<F>("get_active", true),
      listed<F>("check_permissions", true),
      listed<F>("show", true),
      listed<F>("batch", true),
      listed<F>("list_channels", true),
      listed<F>("delete_channel", true),
      listed<F>("create_channel", true),
      listed<F>("permission_state", true),
  };
  return kTable;
}

base::Result<void> NotificationService::initialise(bridge::ServiceContext& context,
                                                   const base::json::Value& /*settings*/) {
  // Only the pointer is kept, so the context must outlive its use by hand_over().
  context_ = &context;
  return {};
}

NotificationService::Done NotificationService::request_permission(
    bridge::Invocation& invocation) const {
  invocation.responder.resolve("granted");
  return {};
}

NotificationService::Done NotificationService::is_permission_granted(
    bridge::Invocation& invocation) const {
  invocation.responder.resolve(true);
  return {};
}

NotificationService::Done NotificationService::notify(bridge::Invocation& invocation) {
  auto options = KELVORA_TRY(bridge::arg<NotificationData>(invocation, "options"));

  // Only a date still ahead waits; the other forms, and a date already passed, show now.
  std::optional<std::chrono::system_clock::time_point> when;
  if (options.schedule) {
    if (const auto* at = std::get_if<ScheduleAt>(&options.schedule->form)) {
      if (at->date.utc > clocks_.wall()) when = at->date.utc;
    }
  }
  if (auto refused = admit(when.has_value())) return base::fail(std::string(*refused));
  hand_over(desktop_notification(options, product_name_), when);
  invocation.responder.resolve(nullptr);
  return {};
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
    if (when) release_pending();
    return;
  }
  main->invoke([this, app, notification = std::move(notification), when]() mutable {
    platform::assert_main_thread();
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
      desktop->show_at(std::move(notification), *when, [this] { release_pending(); });
    } else {
      desktop->show(std::move(notification));
    }
  });
}

}  // namespace kelvora::services
