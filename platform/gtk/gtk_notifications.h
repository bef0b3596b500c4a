#pragma once

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/notifications.h"

namespace kelvora::platform::gtk {

// Notifications through the desktop's org.freedesktop.Notifications server on the
// session bus. Every call is asynchronous with a timeout of a few seconds, so a
// missing or hung server costs the notifications, never the main loop. Main thread
// only; replies, signals and timers arrive on the thread's default main context.
class GtkNotifications final : public Notifications {
 public:
  static constexpr int kCallTimeoutMs = 3000;

  // `app_name` is what the server shows as the sender; `desktop_entry` names the
  // application's desktop file (without ".desktop") and its icon.
  GtkNotifications(std::string app_name, std::string desktop_entry);
  ~GtkNotifications() override;
  GtkNotifications(const GtkNotifications&) = delete;
  GtkNotifications& operator=(const GtkNotifications&) = delete;

  // Starts following the server on `connection`. Until then, and for good when it
  // is null (no session bus), notifications are dropped.
  void attach(GDBusConnection* connection);

  void show(DesktopNotification notification) override;
  void show_at(DesktopNotification notification, std::chrono::system_clock::time_point when,
               Shown shown) override;
  void set_activation_handler(std::function<void()> handler) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kelvora::platform::gtk
