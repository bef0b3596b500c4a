#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace kelvora::platform {

// One notification as the desktop shows it: plain text, already held to the shell's
// bounds.
struct DesktopNotification {
  std::string title;
  std::string body;
  // A name from the desktop's sound theme; empty for a silent notification.
  std::string sound;

  friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// The desktop's notification server, main thread only. Nothing here waits for the
// server: a missing, failing or silent server costs the notification, never the
// caller's time.
class Notifications {
 public:
  using Shown = std::move_only_function<void()>;

  virtual ~Notifications() = default;

  virtual void show(DesktopNotification notification) = 0;
  // Shows the notification at the wall-clock time `when` (at once when that has
  // passed), then calls `shown`. What is still waiting when the event loop ends is
  // dropped with it.
  virtual void show_at(DesktopNotification notification, std::chrono::system_clock::time_point when,
                       Shown shown) = 0;
  // Called when the user activates a notification of this run (a click on it).
  virtual void set_activation_handler(std::function<void()> handler) = 0;
};

}  // namespace kelvora::platform
