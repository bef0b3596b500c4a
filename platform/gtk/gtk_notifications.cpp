#include "platform/gtk/gtk_notifications.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "platform/gtk/gtk_activation.h"
#include "platform/main_thread.h"
#include "platform/notification_markup.h"

namespace kelvora::platform::gtk {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Notifications waiting for the server's capabilities; the page's own bound keeps
// this short, the cap only guards against a server that is slow to answer.
constexpr std::size_t kMaxWaiting = 32;
// Ids of this run's notifications that a click may still come for.
constexpr std::size_t kMaxKnownIds = 256;
// A wait for a date is cut into steps of at most this, each reading the wall clock
// again, so that a changed clock or a suspended machine delays nothing by long.
constexpr std::chrono::seconds kLongestTimerStep{60};

}  // namespace

struct GtkNotifications::State {
  enum class Capabilities : std::uint8_t { kUnknown, kAsking, kKnown };

  struct Timer {
    DesktopNotification notification;
    std::chrono::system_clock::time_point when;
    Shown shown;
    guint source = 0;
  };

  std::string app_name;
  std::string desktop_entry;
  GDBusConnection* connection = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  guint watch = 0;
  guint signals = 0;

  // The server's unique name as the name watch last reported it; empty when none.
  std::string owner;
  Capabilities capabilities = Capabilities::kUnknown;
  // The unique name that answered the capability question; notifications go to it,
  // so the text is escaped for the server that reads it.
  std::string server;
  bool body_markup = false;
  std::deque<DesktopNotification> waiting;
  // (server, id) of this run's notifications, newest last.
  std::deque<std::pair<std::string, std::uint32_t>> ids;
  std::function<void()> activated;
  std::map<std::uint64_t, Timer> timers;
  std::uint64_t next_timer = 0;

  State(std::string name, std::string entry)
      : app_name(std::move(name)), desktop_entry(std::move(entry)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    g_cancellable_cancel(cancellable);
    for (auto& [key, timer] : timers) {
      if (timer.source != 0) g_source_remove(timer.source);
    }
    if (signals != 0) g_dbus_connection_signal_unsubscribe(connection, signals);
    if (watch != 0) g_bus_unwatch_name(watch);
    if (connection != nullptr) g_object_unref(connection);
    g_object_unref(cancellable);
  }

  void forget_server() {
    capabilities = Capabilities::kUnknown;
    server.clear();
    ids.clear();
  }

  bool is_ours(std::string_view sender, std::uint32_t id) const {
    return std::any_of(ids.begin(), ids.end(), [&](const auto& entry) {
      return entry.first == sender && entry.second == id;
    });
  }
};

namespace {

using State = GtkNotifications::State;
using StatePtr = std::shared_ptr<State>;
using Weak = std::weak_ptr<State>;
using OnReply = void (*)(const StatePtr& state, GDBusMessage* reply);

void delete_weak(gpointer data) { delete static_cast<Weak*>(data); }

// What an asynchronous call carries to its reply: the state, only if it still exists.
struct Call {
  Weak state;
  OnReply on_reply;
};

void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GDBusMessage* reply =
      g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
  // No server, an error answer or a timeout: the reply is null and the notification
  // is lost quietly, as it would be with no server running.
  if (reply != nullptr && g_dbus_message_to_gerror(reply, &error)) g_clear_object(&reply);
  if (error != nullptr) g_error_free(error);
  if (StatePtr state = call->state.lock()) call->on_reply(state, reply);
  if (reply != nullptr) g_object_unref(reply);
}

// Sends one method call; `body` is consumed. The destination may be the well-known
// name, which the bus may start a server for.
void send(const StatePtr& state, const char* destination, const char* method, GVariant* body,
          OnReply on_reply) {
  GDBusMessage* message =
      g_dbus_message_new_method_call(destination, kObjectPath, kInterface, method);
  if (body != nullptr) g_dbus_message_set_body(message, body);
  g_dbus_connection_send_message_with_reply(
      state->connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, GtkNotifications::kCallTimeoutMs,
      nullptr, state->cancellable, on_call_done, new Call{state, on_reply});
  g_object_unref(message);
}

std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

void on_notified(const StatePtr& state, GDBusMessage* reply) {
  if (reply == nullptr) return;
  GVariant* body = g_dbus_message_get_body(reply);
  const char* sender = g_dbus_message_get_sender(reply);
  if (body == nullptr || sender == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
    return;
  }
  guint32 id = 0;
  g_variant_get(body, "(u)", &id);
  if (state->ids.size() >= kMaxKnownIds) state->ids.pop_front();
  state->ids.emplace_back(sender, id);
}

void notify_one(const StatePtr& state, const DesktopNotification& notification) {
  const std::string body =
      state->body_markup ? escape_notification_markup(notification.body) : notification.body;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(state->desktop_entry.c_str()));
  if (notification.sound.empty()) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  } else {
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(valid_utf8(notification.sound).c_str()));
  }
  // Some daemons send "default" only from a button, which they draw only for a
  // labelled action; the others draw none for it, so the label costs them nothing.
  const std::string open_label = "Mở " + state->app_name;
  const char* actions[] = {"default", open_label.c_str(), nullptr};
  GVariant* args =
      g_variant_new("(susss^as@a{sv}i)", state->app_name.c_str(), guint32{0},
                    state->desktop_entry.c_str(), valid_utf8(notification.title).c_str(),
                    valid_utf8(body).c_str(), actions, g_variant_builder_end(&hints), gint32{-1});
  send(state, state->server.c_str(), "Notify", args, on_notified);
}

void flush(const StatePtr& state) {
  std::deque<DesktopNotification> batch;
  batch.swap(state->waiting);
  for (const DesktopNotification& notification : batch) notify_one(state, notification);
}

void on_capabilities(const StatePtr& state, GDBusMessage* reply) {
  GVariant* body = reply != nullptr ? g_dbus_message_get_body(reply) : nullptr;
  const char* sender = reply != nullptr ? g_dbus_message_get_sender(reply) : nullptr;
  if (body == nullptr || sender == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
    state->capabilities = State::Capabilities::kUnknown;
    state->waiting.clear();
    return;
  }
  g_autofree const char** names = nullptr;
  g_variant_get(body, "(^a&s)", &names);
  bool markup = false;
  for (const char** name = names; name != nullptr && *name != nullptr; ++name) {
    markup = markup || std::string_view(*name) == "body-markup";
  }
  state->capabilities = State::Capabilities::kKnown;
  state->server = sender;
  state->body_markup = markup;
  flush(state);
}

void ask_capabilities(const StatePtr& state) {
  state->capabilities = State::Capabilities::kAsking;
  send(state, kBusName, "GetCapabilities", nullptr, on_capabilities);
}

// The server's capabilities are asked once per server; until they are known the
// notification waits for them.
void show_now(const StatePtr& state, DesktopNotification notification) {
  if (state->connection == nullptr) return;
  if (state->waiting.size() >= kMaxWaiting) state->waiting.pop_front();
  state->waiting.push_back(std::move(notification));
  switch (state->capabilities) {
    case State::Capabilities::kKnown:
      flush(state);
      break;
    case State::Capabilities::kUnknown:
      ask_capabilities(state);
      break;
    case State::Capabilities::kAsking:
      break;  // the answer sends what waits
  }
}

// A server that has gone or been replaced is asked again before it gets text.
void on_name_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  StatePtr state = static_cast<Weak*>(data)->lock();
  if (!state) return;
  state->owner = owner;
  if (state->capabilities == State::Capabilities::kKnown && state->server != owner) {
    state->forget_server();
  }
}

void on_name_vanished(GDBusConnection*, const char*, gpointer data) {
  StatePtr state = static_cast<Weak*>(data)->lock();
  if (!state) return;
  state->owner.clear();
  if (state->capabilities == State::Capabilities::kKnown) state->forget_server();
}

// Only the name's current owner speaks for the server, and only about ids it gave
// this run: another peer on the bus cannot raise the window.
void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* member,
               GVariant* parameters, gpointer data) {
  StatePtr state = static_cast<Weak*>(data)->lock();
  if (!state || sender == nullptr || state->owner.empty() || state->owner != sender) return;
  const std::string_view name = member;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (std::string_view(action) == "default" && state->is_ours(sender, id) && state->activated) {
      // The handler may run a nested loop (a window manager round trip); keep a copy.
      std::function<void()> activated = state->activated;
      activated();
    }
  } else if (name == "ActivationToken" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    // Sent just before ActionInvoked, so that the window the click raises may take
    // the focus under Wayland.
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    if (state->is_ours(sender, id)) keep_activation_token(token);
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    std::erase_if(state->ids,
                  [&](const auto& entry) { return entry.first == sender && entry.second == id; });
  }
}

struct TimerRef {
  Weak state;
  std::uint64_t key;
};

gboolean on_timer(gpointer data);

void arm_timer(const StatePtr& state, std::uint64_t key) {
  State::Timer& timer = state->timers.at(key);
  const auto left = timer.when - std::chrono::system_clock::now();
  const auto step = std::clamp<std::chrono::system_clock::duration>(
      left, std::chrono::milliseconds(1), kLongestTimerStep);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(step).count();
  timer.source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), on_timer,
                                    new TimerRef{state, key},
                                    [](gpointer ref) { delete static_cast<TimerRef*>(ref); });
}

gboolean on_timer(gpointer data) {
  const auto* ref = static_cast<TimerRef*>(data);
  StatePtr state = ref->state.lock();
  if (!state) return G_SOURCE_REMOVE;
  auto it = state->timers.find(ref->key);
  if (it == state->timers.end()) return G_SOURCE_REMOVE;
  it->second.source = 0;
  if (std::chrono::system_clock::now() < it->second.when) {
    arm_timer(state, ref->key);
    return G_SOURCE_REMOVE;
  }
  State::Timer timer = std::move(it->second);
  state->timers.erase(it);
  show_now(state, std::move(timer.notification));
  if (timer.shown) timer.shown();
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkNotifications::GtkNotifications(std::string app_name, std::string desktop_entry)
    : state_(std::make_shared<State>(std::move(app_name), std::move(desktop_entry))) {}

GtkNotifications::~GtkNotifications() = default;

void GtkNotifications::attach(GDBusConnection* connection) {
  assert_main_thread();
  if (connection == nullptr || state_->connection != nullptr) return;
  state_->connection = G_DBUS_CONNECTION(g_object_ref(connection));
  state_->watch = g_bus_watch_name_on_connection(connection, kBusName,
                                                 G_BUS_NAME_WATCHER_FLAGS_NONE, on_name_appeared,
                                                 on_name_vanished, new Weak(state_), delete_weak);
  state_->signals = g_dbus_connection_signal_subscribe(
      connection, kBusName, kInterface, nullptr, kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, new Weak(state_), delete_weak);
}

void GtkNotifications::show(DesktopNotification notification) {
  assert_main_thread();
  show_now(state_, std::move(notification));
}

void GtkNotifications::show_at(DesktopNotification notification,
                               std::chrono::system_clock::time_point when, Shown shown) {
  assert_main_thread();
  if (when <= std::chrono::system_clock::now()) {
    show(std::move(notification));
    if (shown) shown();
    return;
  }
  const std::uint64_t key = state_->next_timer++;
  state_->timers.emplace(key, State::Timer{std::move(notification), when, std::move(shown)});
  arm_timer(state_, key);
}

void GtkNotifications::set_activation_handler(std::function<void()> handler) {
  assert_main_thread();
  state_->activated = std::move(handler);
}

}  // namespace kelvora::platform::gtk
