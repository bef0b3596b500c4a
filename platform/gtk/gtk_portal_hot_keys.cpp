/*
 * Offers global shortcuts through the desktop portal's GlobalShortcuts interface over D-Bus, and
 * registers the application id with the portal host. A grab or a release becomes an operation in
 * one queue, and `advance` runs the front one: it connects and checks for the interface the first
 * time, creates a session if there is none, then binds the whole set of shortcuts. The portal's
 * answers arrive as Response signals, which `request` passes to the handler of the step in
 * progress. `on_bound` compares the answer with what was asked, answers the operation and lets the
 * next one start. Everything runs on the main thread, and the Activated and Deactivated signals
 * reach the listener for ids in `bound_`.
 */
#include "platform/gtk/gtk_portal_hot_keys.h"

#include <gio/gio.h>
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_bus_calls.h"
#include "platform/key_tables.h"

namespace kelvora::platform::gtk {
namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";
// Portal dialogs wait for the user; the call itself only has to reach the portal.
constexpr int kCallTimeoutMs = 25000;
// Shortcut ids the desktop stores for us, and what it shows the user beside each.
constexpr std::string_view kIdPrefix = "kelvora-";
constexpr std::string_view kDescriptionPrefix = "Phím tắt của Kelvora: ";

// These texts reach the caller as the failure reason given to its `GrabDone`.
constexpr std::string_view kNoPortal =
    "no desktop portal is running (Wayland desktops give global shortcuts through "
    "xdg-desktop-portal)";
constexpr std::string_view kNoShortcutsPortal =
    "the desktop portal of this desktop offers no global shortcuts";
constexpr std::string_view kCancelled = "the shortcut was not allowed (the request was cancelled)";
constexpr std::string_view kRefused = "the desktop refused to bind the shortcut";
constexpr std::string_view kPortalGone = "the desktop portal stopped before it answered";

// What has to be kept of a claim to bind it again later, since each bind sends the full set and
// not just the new shortcuts.
struct Shortcut {
  std::string key;
  std::uint32_t mods = 0;
  std::string text;
};

// A `grab` waiting for the desktop, or (without `done`) the rebinding a release
// asks for.
struct Operation {
  std::vector<HotKeyClaim> claims;
  HotKeys::GrabDone done;
};

// Id 7 becomes "kelvora-7"; `id_of` is the inverse.
std::string shortcut_id(std::uint32_t id) { return std::string(kIdPrefix) + std::to_string(id); }

// Accepts the prefix followed by a decimal number that fits 32 bits and nothing more: "kelvora-12"
// gives 12, while "kelvora-", "kelvora-12x" and a number too large give nothing. The ids come back
// from the portal, so this must cope with names that `shortcut_id` did not make.
std::optional<std::uint32_t> id_of(std::string_view shortcut) {
  if (!shortcut.starts_with(kIdPrefix)) return std::nullopt;
  shortcut.remove_prefix(kIdPrefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(shortcut.data(), shortcut.data() + shortcut.size(), id);
  if (error != std::errc() || end != shortcut.data() + shortcut.size()) return std::nullopt;
  return id;
}

// A portal call's token: unique within this process, a valid object path element.
std::string next_token() {
  static unsigned counter = 0;  // main thread only
  return "kelvora" + std::to_string(++counter);
}

// Tells a portal that is not there from one that is there but failed. The choice of error text
// depends on it, and so does `on_call_failed`, which does not try a second session when there is
// nobody to answer.
bool names_no_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND);
}

// Three sets carry the state: `bound_` is what the portal last confirmed, less what was released
// since; `wanted_` is what the bind in flight asks for; `down_` is what the user holds pressed. An
// operation builds `wanted_` from `bound_` and replaces `bound_` when it succeeds, so a failed
// bind leaves `bound_` as it was.
class PortalHotKeys final : public HotKeys {
 public:
  PortalHotKeys() : cancellable_(g_cancellable_new()) {}
  PortalHotKeys(const PortalHotKeys&) = delete;
  PortalHotKeys& operator=(const PortalHotKeys&) = delete;

  ~PortalHotKeys() override {
    // Cancelling comes first because the pending calls hold a raw `this`: their callbacks still
    // run later, see the cancellation and return before they touch it. The signal subscriptions
    // are removed for the same reason. Operations still queued are dropped without a call to
    // `done`.
    g_cancellable_cancel(cancellable_);
    if (connection_ != nullptr) {
      unsubscribe_response();
      for (guint subscription : shortcut_signals_) {
        g_dbus_connection_signal_unsubscribe(connection_, subscription);
      }
      // Needs `connection_`, so it has to come before the reference is given up below.
      close_session();
    }
    if (name_watch_ != 0) g_bus_unwatch_name(name_watch_);
    g_clear_object(&connection_);
    g_object_unref(cancellable_);
  }

  // The answer comes through `done` with the number of leading claims that are held, and an error
  // if that is not all of them. Claims are added to the shortcuts already bound; an id that is
  // already bound takes the new key and text if its trigger can be expressed.
  void grab(std::vector<HotKeyClaim> claims, GrabDone done) override {
    queue_.push_back(Operation{std::move(claims), std::move(done)});
    advance();
  }

  void release(std::uint32_t id) override {
    // A bind in flight must not bring it back when its answer comes.
    wanted_.erase(id);
    // An id that is not bound yet needs no rebinding. If its bind is in flight, it is now missing
    // from `wanted_`, and `on_bound` leaves it out even when the portal reports it.
    if (bound_.erase(id) == 0) return;
    // The hold ends without a kReleased call to the listener.
    down_.erase(id);
    // The portal has no unbind: what remains is bound again in place of the old set.
    queue_.push_back(Operation{});
    advance();
  }

  void set_listener(Listener listener) override { listener_ = std::move(listener); }

 private:
  // Goes from kIdle through kConnecting to kReady, then back and forth between kReady and kBusy. A
  // failed connection leads to kUnavailable, from which `advance` returns to kIdle. While kBusy,
  // `queue_.front()` is the operation in progress.
  enum class Stage : std::uint8_t { kIdle, kConnecting, kReady, kBusy, kUnavailable };

  // One operation at a time, in the order they came; the first one connects.
  void advance() {
    if (stage_ == Stage::kConnecting || stage_ == Stage::kBusy || queue_.empty()) return;
    if (stage_ == Stage::kIdle) {
      stage_ = Stage::kConnecting;
      connect();
      return;
    }
    if (stage_ == Stage::kUnavailable) {
      // A portal may be started or installed later: the next call asks again. The
      // answers may bring new calls, which wait for the question after these.
      stage_ = Stage::kIdle;
      std::deque<Operation> refused = std::exchange(queue_, {});
      for (Operation& refused_op : refused) {
        if (refused_op.done) refused_op.done(0, base::fail(unavailable_));
      }
      return;
    }
    // An operation stays at the front until it is answered, because `on_bound` reads its claims
    // from there.
    Operation& op = queue_.front();
    if (!op.done) {
      // Rebinds that a later operation covers are folded into it.
      if (queue_.size() > 1) {
        // Skipping is sound because the later operation also starts from `bound_`, which already
        // lacks the released ids. Three releases followed by a grab thus cost one bind.
        queue_.pop_front();
        advance();
        return;
      }
      // With nothing left to hold, closing the session drops the old shortcuts without binding an
      // empty list.
      if (bound_.empty()) {
        queue_.pop_front();
        close_session();
        advance();
        return;
      }
    }
    stage_ = Stage::kBusy;
    std::map<std::uint32_t, Shortcut> wanted = bound_;
    for (const HotKeyClaim& claim : op.claims) {
      // A key with no portal trigger is left out of the request; `on_bound` then finds the claim
      // missing and reports it as refused, so the claims before it can still succeed.
      if (!portal_trigger(claim.key, claim.mods)) continue;
      wanted.insert_or_assign(claim.id, Shortcut{claim.key, claim.mods, claim.text});
    }
    wanted_ = std::move(wanted);
    // The second attempt in `on_call_failed` is granted once per operation.
    retried_ = false;
    if (session_.empty()) {
      create_session();
    } else {
      bind();
    }
  }

  // Answers the operation at the front and starts the next.
  void finish_front(std::size_t held, base::Result<void> stopped) {
    // Taken off the queue before `done` runs, since `done` may call `grab`, which appends to the
    // queue and may start the next operation.
    Operation op = std::move(queue_.front());
    queue_.pop_front();
    if (op.done) op.done(held, std::move(stopped));
  }

  void operation_done(std::size_t held, base::Result<void> stopped) {
    // Set before the answer so that a `grab` made from `done` can start at once; the `advance`
    // below then finds kBusy and returns.
    stage_ = Stage::kReady;
    finish_front(held, std::move(stopped));
    advance();
  }

  // What a bind that failed as a whole leaves: the shortcuts held before it stay
  // held as far as we know, and the operation is refused from its first claim.
  void operation_failed(std::string reason) {
    wanted_.clear();
    operation_done(0, base::fail(std::move(reason)));
  }

  void connect() {
    // The bus was reached earlier but the portal check failed, so just the check is repeated.
    if (connection_ != nullptr) {
      read_version();
      return;
    }
    g_bus_get(
        G_BUS_TYPE_SESSION, cancellable_,
        [](GObject*, GAsyncResult* result, gpointer self) {
          GError* error = nullptr;
          GDBusConnection* connection = g_bus_get_finish(result, &error);
          // Checked before `self` is used: after a cancellation the object may be gone.
          if (is_cancelled(error)) {
            g_error_free(error);
            return;
          }
          auto* keys = static_cast<PortalHotKeys*>(self);
          if (connection == nullptr) {
            keys->become_unavailable(std::string(kNoPortal));
            g_error_free(error);
            return;
          }
          keys->connection_ = connection;
          keys->read_version();
        },
        this);
  }

  // Serves as a test for the interface: a successful reply is enough, and the version number in it
  // is not read. A missing service is reported as no portal, any other failure, a timeout
  // included, as a portal without global shortcuts.
  void read_version() {
    g_dbus_connection_call(
        connection_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          const BusCallOutcome call = BusCallOutcome::finish(source, result);
          if (call.cancelled()) return;
          auto* keys = static_cast<PortalHotKeys*>(self);
          if (!call.reply) {
            keys->become_unavailable(
                std::string(names_no_service(call.error.get()) ? kNoPortal : kNoShortcutsPortal));
            return;
          }
          keys->become_ready();
        },
        this);
  }

  void become_ready() {
    stage_ = Stage::kReady;
    if (name_watch_ != 0) {
      advance();
      return;
    }
    for (const char* member : {"Activated", "Deactivated"}) {
      shortcut_signals_.push_back(g_dbus_connection_signal_subscribe(
          connection_, kPortalName, kShortcutsInterface, member, kPortalPath, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const char*, const char*, const char*, const char* signal,
             GVariant* parameters, gpointer self) {
            static_cast<PortalHotKeys*>(self)->on_shortcut_signal(signal, parameters);
          },
          this, nullptr));
    }
    // A portal that goes away takes its session with it.
    name_watch_ = g_bus_watch_name_on_connection(
        connection_, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, gpointer self) {
          static_cast<PortalHotKeys*>(self)->on_portal_appeared();
        },
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<PortalHotKeys*>(self)->on_portal_vanished();
        },
        this, nullptr);
    advance();
  }

  void become_unavailable(std::string reason) {
    unavailable_ = std::move(reason);
    stage_ = Stage::kUnavailable;
    advance();
  }

  // The session went with the portal: a hold it started ends, and the shortcuts are
  // bound again in a new session once a portal is back.
  void on_portal_vanished() {
    session_.clear();
    // Emptied before the listener is called, because the listener may call `release`, which
    // changes `down_` while this loop runs.
    std::set<std::uint32_t> held = std::exchange(down_, {});
    if (listener_) {
      for (std::uint32_t id : held) listener_(id, HotKeyState::kReleased);
    }
    if (stage_ == Stage::kBusy) {
      // No Response can come from a portal that has gone, so the operation is failed here;
      // otherwise the stage would stay kBusy and block the queue.
      unsubscribe_response();
      operation_failed(std::string(kPortalGone));
    }
  }

  void on_portal_appeared() {
    // Nothing to restore if a session already exists or no shortcut is held, as when the watch
    // first reports a running portal. Otherwise an empty operation binds `bound_` again.
    if (!session_.empty() || bound_.empty()) return;
    queue_.push_back(Operation{});
    advance();
  }

  // Builds the list from `wanted_`, so that must be filled first. The result is a floating
  // reference, which the builder or tuple it is put into takes over.
  GVariant* shortcut_list() const {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, shortcut] : wanted_) {
      GVariantBuilder info;
      g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
      const std::string description = std::string(kDescriptionPrefix) + shortcut.text;
      g_variant_builder_add(&info, "{sv}", "description",
                            g_variant_new_string(description.c_str()));
      if (auto trigger = portal_trigger(shortcut.key, shortcut.mods)) {
        g_variant_builder_add(&info, "{sv}", "preferred_trigger",
                              g_variant_new_string(trigger->c_str()));
      }
      g_variant_builder_add(&list, "(s@a{sv})", shortcut_id(id).c_str(),
                            g_variant_builder_end(&info));
    }
    return g_variant_builder_end(&list);
  }

  // KDE Plasma 5.27 reads the shortcuts from here only; the documented place is
  // BindShortcuts, which follows.
  void create_session() {
    // Two tokens, because the request and the session each get an object path of their own:
    // `request` derives the path it listens on from the first, and the portal returns the
    // session's path in its answer.
    const std::string token = next_token();
    const std::string session_token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list());
    request(token, "CreateSession", g_variant_new("(a{sv})", &options),
            [](PortalHotKeys& keys, guint32 response, GVariant* results) {
              // Documented as a string; some portals send an object path.
              const char* handle = nullptr;
              const bool has_handle = g_variant_lookup(results, "session_handle", "&s", &handle) ||
                                      g_variant_lookup(results, "session_handle", "&o", &handle);
              // Response 0 is success, 1 means the user cancelled, and other values mean it ended
              // some other way. Success without a handle counts as refused, since there is no
              // session to bind in.
              if (response != 0 || !has_handle) {
                keys.operation_failed(std::string(response == 1 ? kCancelled : kRefused));
                return;
              }
              // Copied into a string, as `handle` points into `results`, which is released after
              // this handler returns. The operation goes on to its bind with the stage still
              // kBusy.
              keys.session_ = handle;
              keys.bind();
            });
  }

  // Needs a session and a filled `wanted_`. The list replaces what the session had, so it has to
  // include the shortcuts already held.
  void bind() {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request(token, "BindShortcuts",
            g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcut_list(), "", &options),
            [](PortalHotKeys& keys, guint32 response, GVariant* results) {
              keys.on_bound(response, results);
            });
  }

  void on_bound(guint32 response, GVariant* results) {
    if (response != 0) return operation_failed(std::string(response == 1 ? kCancelled : kRefused));
    std::set<std::uint32_t> bound;
    // Gives null when the entry is missing or has another type; both take the branch below that
    // assumes everything was bound.
    GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (list != nullptr) {
      GVariantIter iter;
      g_variant_iter_init(&iter, list);
      const char* name = nullptr;
      GVariant* info = nullptr;
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &name, &info)) {
        if (auto id = id_of(name)) bound.insert(*id);
        // `g_variant_iter_next` hands over a new reference to `info` on each round, while `name`
        // is borrowed and must not be freed.
        g_variant_unref(info);
      }
      g_variant_unref(list);
    } else {
      // A portal that lists nothing back bound what it was given.
      for (const auto& [id, shortcut] : wanted_) bound.insert(id);
    }
    // Keeps what was both wanted and reported. If `wanted_` had 1 and 2, 2 was released meanwhile
    // and the portal lists both, just 1 is held.
    std::map<std::uint32_t, Shortcut> held;
    for (auto& [id, shortcut] : wanted_) {
      if (bound.contains(id)) held.emplace(id, std::move(shortcut));
    }
    wanted_.clear();
    bound_ = std::move(held);
    // An id left in `down_` after losing its shortcut would make its next press, once bound again,
    // look like a repeat and be swallowed.
    for (auto it = down_.begin(); it != down_.end();) {
      it = bound_.contains(*it) ? std::next(it) : down_.erase(it);
    }

    const std::vector<HotKeyClaim>& claims = queue_.front().claims;
    // Counts the claims held before the first gap. With claims 1, 2 and 3 of which the portal
    // bound 1 and 3, the count is 1, claim 2 is the refused one, 3 is dropped from `bound_`, and
    // `done` gets 1 with an error. A rebind has no claims, so 0 equals 0 and it succeeds.
    std::size_t count = 0;
    for (const HotKeyClaim& claim : claims) {
      if (!bound_.contains(claim.id)) break;
      ++count;
    }
    if (count == claims.size()) return operation_done(count, {});
    const HotKeyClaim& refused = claims[count];
    // Those after the refused one are not kept, as with any refusal.
    for (std::size_t i = count + 1; i < claims.size(); ++i) bound_.erase(claims[i].id);
    const bool no_trigger = !portal_trigger(refused.key, refused.mods);
    operation_done(count, base::fail(no_trigger ? "Unknown scancode for " + refused.key
                                                : std::string(kRefused) + " " + refused.text));
  }

  using Answered = void (*)(PortalHotKeys&, guint32 response, GVariant* results);

  // A portal method that answers through a Request object's Response signal. The
  // signal is heard from before the call, so an answer cannot come too early.
  void request(const std::string& token, const char* method, GVariant* parameters,
               Answered answered) {
    // The portal names the request object after the caller's unique name, without the colon and
    // with dots turned into underscores, plus the token. For ":1.42" and "kelvora7" the path ends
    // in "/request/1_42/kelvora7". The token must be the one sent as `handle_token`, or the signal
    // is missed.
    const char* unique = g_dbus_connection_get_unique_name(connection_);
    std::string sender = unique != nullptr && *unique == ':' ? unique + 1 : "";
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    unsubscribe_response();
    answered_ = answered;
    response_signal_ = g_dbus_connection_signal_subscribe(
        connection_, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* signal_parameters, gpointer self) {
          auto* keys = static_cast<PortalHotKeys*>(self);
          if (!g_variant_is_of_type(signal_parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
          guint32 response = 2;
          GVariant* results = nullptr;
          g_variant_get(signal_parameters, "(u@a{sv})", &response, &results);
          // Copied first because `unsubscribe_response` clears `answered_`. Unsubscribing has to
          // precede the handler, which may start the next request and store a new subscription in
          // the same fields.
          Answered then = keys->answered_;
          keys->unsubscribe_response();
          if (then != nullptr) then(*keys, response, results);
          g_variant_unref(results);
        },
        this, nullptr);
    g_dbus_connection_call(
        connection_, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          const BusCallOutcome call = BusCallOutcome::finish(source, result);
          // A reply just says that the request was accepted; the outcome comes with the Response
          // signal. So only a failed call needs handling here.
          if (call.cancelled() || call.reply) return;
          static_cast<PortalHotKeys*>(self)->on_call_failed(call.error.get());
        },
        this);
  }

  // A portal that will not bind twice in one session gets a fresh session with the
  // whole set, once.
  void on_call_failed(const GError* error) {
    if (response_signal_ == 0) return;  // answered already
    unsubscribe_response();
    // A session exists here only if the failed call was BindShortcuts. `wanted_` is still intact,
    // so the new session binds the same set; if that fails too, `retried_` ends the operation.
    if (!session_.empty() && !retried_ && !names_no_service(error)) {
      retried_ = true;
      close_session();
      create_session();
      return;
    }
    operation_failed(names_no_service(error)
                         ? std::string(kNoPortal)
                         : "the desktop portal failed: " + std::string(error->message));
  }

  // Harmless when nothing is subscribed, as 0 marks no subscription.
  void unsubscribe_response() {
    if (response_signal_ != 0) g_dbus_connection_signal_unsubscribe(connection_, response_signal_);
    response_signal_ = 0;
    answered_ = nullptr;
  }

  void close_session() {
    if (session_.empty() || connection_ == nullptr) return;
    // Sent without a callback or `cancellable_`, so the destructor can use it after cancelling
    // everything else.
    g_dbus_connection_call(connection_, kPortalName, session_.c_str(), kSessionInterface, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           nullptr, nullptr);
    session_.clear();
  }

  void on_shortcut_signal(const char* signal, GVariant* parameters) {
    const char* session = nullptr;
    const char* name = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &name, &timestamp, &options);
    // The options are not used, and unpacking them with "@" gave a reference to drop. `session`
    // and `name` stay valid, since they point into `parameters`.
    g_variant_unref(options);
    // Signals are subscribed by interface and path, not by session, so one for a session that was
    // closed or replaced has to be filtered out here.
    if (session_.empty() || session_ != session) return;
    auto id = id_of(name);
    if (!id || !bound_.contains(*id)) return;
    // One press and one release per hold, whatever the desktop repeats.
    const bool pressed = std::string_view(signal) == "Activated";
    // Activated, Activated, Deactivated gives one press and one release: the second insert finds
    // the id present and returns. A Deactivated with no press before it erases nothing and is
    // dropped too.
    if (pressed ? !down_.insert(*id).second : down_.erase(*id) == 0) return;
    if (listener_) listener_(*id, pressed ? HotKeyState::kPressed : HotKeyState::kReleased);
  }

  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  Stage stage_ = Stage::kIdle;
  std::string unavailable_;
  // Object path of the portal session; empty when there is none, which makes the next operation
  // create one.
  std::string session_;
  bool retried_ = false;
  guint response_signal_ = 0;
  Answered answered_ = nullptr;
  std::vector<guint> shortcut_signals_;
  guint name_watch_ = 0;
  std::deque<Operation> queue_;
  std::map<std::uint32_t, Shortcut> bound_;
  std::map<std::uint32_t, Shortcut> wanted_;
  std::set<std::uint32_t> down_;
  Listener listener_;
};

}  // namespace

// Does not touch the bus: connecting waits for the first `grab`.
std::unique_ptr<HotKeys> make_portal_hot_keys() { return std::make_unique<PortalHotKeys>(); }

// Sends the id and does not wait; a failure is at most printed, and nothing else depends on the
// answer. The callback uses no caller state, so the call may outlast whoever made it. The null in
// the arguments stands for an empty options dictionary.
void register_with_portal_host(GDBusConnection* connection, const std::string& app_id) {
  if (connection == nullptr) return;
  g_dbus_connection_call(
      connection, kPortalName, kPortalPath, kRegistryInterface, "Register",
      g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        const BusCallOutcome call = BusCallOutcome::finish(source, result);
        const GError* error = call.error.get();
        if (error == nullptr) return;
        // Portals older than the registry do not know it, which is fine.
        if (!g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) &&
            !names_no_service(error)) {
          (void)std::fprintf(stderr, "desktop portal: registering the app id failed: %s\n",
                             error->message);
        }
      },
      nullptr);
}

}  // namespace kelvora::platform::gtk
