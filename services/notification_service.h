#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "bridge/command_table.h"
#include "bridge/service.h"
#include "platform/notifications.h"
#include "services/token_bucket.h"

namespace kelvora::services {

// How much a page may ask of the desktop: a burst of notifications, then a steady
// rate, and a cap on those waiting for their date. A flooding page is refused, with
// these texts, rather than filling the user's screen.
inline constexpr std::size_t kNotificationBurst = 10;
inline constexpr std::chrono::seconds kNotificationInterval{1};
inline constexpr std::size_t kMaxPendingNotifications = 64;
inline constexpr std::string_view kTooManyNotifications =
    "notification refused: a page may show 10 notifications at once, then 1 per second";
inline constexpr std::string_view kTooManyPending =
    "notification refused: 64 scheduled notifications are already waiting";

// Where the service reads the time; replaced in tests.
struct NotificationClocks {
  std::function<std::chrono::steady_clock::time_point()> steady = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> wall = [] {
    return std::chrono::system_clock::now();
  };
};

// The `notification` service: `notify`, `request_permission` and
// `is_permission_granted` on the task pool, and the page's `window.Notification`.
// Permission is always granted here; the bounds above stand in for the prompt a
// browser would show.
class NotificationService final
    : public bridge::TableService<NotificationService, bridge::Service> {
 public:
  explicit NotificationService(std::string product_name, NotificationClocks clocks = {});

  static std::span<const bridge::Command<NotificationService>> commands() noexcept;

  std::optional<std::string> page_script() const override;
  base::Result<void> initialise(bridge::ServiceContext& context,
                                const base::json::Value& settings) override;

 private:
  using Done = base::Result<void>;
  Done notify(bridge::Invocation& invocation);
  Done request_permission(bridge::Invocation& invocation) const;
  Done is_permission_granted(bridge::Invocation& invocation) const;
  // Takes a token and, for a notification that waits for its date, a pending place;
  // the refusal otherwise.
  std::optional<std::string_view> admit(bool waits);
  void hand_over(platform::DesktopNotification notification,
                 std::optional<std::chrono::system_clock::time_point> when);
  void release_pending();

  std::string product_name_;
  NotificationClocks clocks_;
  bridge::ServiceContext* context_ = nullptr;

  std::mutex mutex_;
  TokenBucket tokens_;
  std::size_t pending_ = 0;
  // Main thread only.
  bool activation_set_ = false;
};

}  // namespace kelvora::services
