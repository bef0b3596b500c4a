#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/notifications.h"

namespace kelvora::testing {

// A notification server that keeps what it was given: shown notifications in order,
// dated ones until the test makes them due.
class FakeNotifications final : public platform::Notifications {
 public:
  struct Dated {
    platform::DesktopNotification notification;
    std::chrono::system_clock::time_point when;
    Shown shown;
  };

  void show(platform::DesktopNotification notification) override {
    shown.push_back(std::move(notification));
  }
  void show_at(platform::DesktopNotification notification,
               std::chrono::system_clock::time_point when, Shown done) override {
    dated.push_back({std::move(notification), when, std::move(done)});
  }
  void set_activation_handler(std::function<void()> handler) override {
    activated = std::move(handler);
  }

  // Shows every dated notification due by `now`, as the timers would.
  void run_due(std::chrono::system_clock::time_point now) {
    std::vector<Dated> due;
    std::erase_if(dated, [&](Dated& entry) {
      if (entry.when > now) return false;
      due.push_back(std::move(entry));
      return true;
    });
    for (Dated& entry : due) {
      show(std::move(entry.notification));
      if (entry.shown) entry.shown();
    }
  }

  std::vector<platform::DesktopNotification> shown;
  std::vector<Dated> dated;
  std::function<void()> activated;
};

}  // namespace kelvora::testing
