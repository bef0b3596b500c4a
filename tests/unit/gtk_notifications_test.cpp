/*
 * Checks how desktop notifications are sent, escaped, scheduled and clicked, with D-Bus traffic in
 * place of a real desktop. The fixture starts the bus, attaches the object under test to a client
 * connection and watches the server's name; a test then starts a server, shows notifications and
 * has peers emit signals back. Client, server and strangers share one thread, so nothing arrives
 * unless the main context is iterated, which is what spin_until() and settle_from() do. The first
 * waits for something to happen; the second makes it possible to claim that something did not.
 */
#include "platform/gtk/gtk_notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_activation.h"
#include "tests/support/notification_server_interface.h"

// GtkNotifications against real peers on a private bus (GTestDBus starts a
// dbus-daemon): a notification server and an unrelated peer, each on its own
// connection, all dispatched on this thread's main context.
namespace kelvora::platform::gtk {
namespace {

// The strangers in the tests use this same path and interface name, so their signals differ from
// the server's only in the sender.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

constexpr const char* kPingXml = R"(<node>
  <interface name="test.Ping"><method name="Ping"/></interface>
</node>)";

// Iterates the main context until `done` holds; a stuck condition fails the test
// after a generous time rather than hanging it.
bool spin_until(const std::function<bool()>& done) {
  // The steady clock keeps the limit at 20 seconds even if the wall clock is set meanwhile.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    // Does not block, so the deadline is checked even when no event ever comes. The short sleep
    // below keeps the wait from using a whole core, and is skipped once the condition holds.
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) g_usleep(1000);
  }
  return true;
}

// Opens a new connection on each call, unlike g_bus_get_sync(), which shares one per process. The
// message-bus flag makes GDBus register with the daemon, which gives each peer a unique name of
// its own. The caller closes and unrefs the result; on failure the test is marked failed and null
// is returned.
GDBusConnection* connect(const char* address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return connection;
}

// A notification server on its own connection that answers at once and keeps what
// it was asked.
class TestServer {
 public:
  struct Notified {
    std::string summary;
    std::string body;
    std::chrono::system_clock::time_point when;
  };

  // `capabilities` holds bare pointers, so the strings must outlive the server; the tests pass
  // literals. The object is registered before the name is requested, so a client that sees the
  // name appear can call at once.
  TestServer(const char* address, std::vector<const char*> capabilities)
      : connection_(connect(address)), capabilities_(std::move(capabilities)) {
    // The "^as" format in on_call() reads the array up to a null pointer.
    capabilities_.push_back(nullptr);
    GDBusNodeInfo* info =
        g_dbus_node_info_new_for_xml(kelvora::testing::kNotificationServerXml, nullptr);
    static const GDBusInterfaceVTable vtable{&TestServer::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kPath, info->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    // The registration keeps its own reference to the interface description.
    g_dbus_node_info_unref(info);
    // With DO_NOT_QUEUE a name that is already owned is refused instead of waited for. A refusal
    // leaves `owned_` false, and the wait below then fails the test after its time limit.
    owner_ = g_bus_own_name_on_connection(
        connection_, kName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<TestServer*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    EXPECT_TRUE(spin_until([this] { return owned_; }));
  }
  // The name and the registration both carry `this` as user data, so they are withdrawn before the
  // object goes. Giving up the name is also what lets the client see the server vanish.
  ~TestServer() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  // GDBus holds the address of this object, so a copy would not receive the calls.
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string unique_name() const { return g_dbus_connection_get_unique_name(connection_); }
  GDBusConnection* connection() const { return connection_; }

  // Without a destination the signal is broadcast to peers that subscribed; with one it goes to
  // that peer alone. A floating `args` is consumed by the call.
  void emit(const char* signal, GVariant* args, const char* destination = nullptr) {
    g_dbus_connection_emit_signal(connection_, destination, kPath, kName, signal, args, nullptr);
  }

  std::vector<Notified> notified;
  int capability_questions = 0;
  std::string client;  // the unique name that sent the last call

 private:
  // Answers GetCapabilities and reads whatever else comes in as a Notify call.
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*,
                      const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<TestServer*>(data);
    self->client = sender;
    if (std::string_view(method) == "GetCapabilities") {
      ++self->capability_questions;
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", const_cast<char**>(self->capabilities_.data())));
      return;
    }
    const char* summary = nullptr;
    const char* body = nullptr;
    // The "&s" strings point into `parameters` and are not freed here; the copies in `notified`
    // outlive the call. Null skips a value.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body,
                  nullptr, nullptr, nullptr);
    self->notified.push_back({summary, body, std::chrono::system_clock::now()});
    // The id is the count after adding, so the first notification gets 1, the second 2. Tests that
    // write `id = 1` rely on this.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u)", static_cast<guint32>(self->notified.size())));
  }

  GDBusConnection* connection_;
  std::vector<const char*> capabilities_;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

struct GtkNotificationsTest : ::testing::Test {
  GtkNotificationsTest() {
    // The private bus replaces the session bus address for the process while it runs.
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = address;
    // The daemon must be up before its address can be asked for on the next line.
    g_test_dbus_up(bus);
    client = connect(g_test_dbus_get_bus_address(bus));
    notifications.attach(client);
    notifications.set_activation_handler([this] { ++activations; });
    // A method of the client's, answered on the main context after every message
    // that came before it from the same peer: the tests' point of order.
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kPingXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
           GDBusMethodInvocation* invocation,
           gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
        nullptr,
        nullptr,
        {}};
    ping_ = g_dbus_connection_register_object(client, "/test", info->interfaces[0], &vtable,
                                              nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    // Must stay after attach(): start_server() takes this watch's news as proof that the watch
    // under test has already had it.
    owner_watch_ = g_bus_watch_name_on_connection(
        client, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char* name_owner, gpointer self) {
          static_cast<GtkNotificationsTest*>(self)->owner = name_owner;
        },
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<GtkNotificationsTest*>(self)->owner.clear();
        },
        this, nullptr);
  }
  ~GtkNotificationsTest() override {
    // The watch holds a pointer to the fixture, so it ends before the members do.
    g_bus_unwatch_name(owner_watch_);
    g_dbus_connection_unregister_object(client, ping_);
    g_dbus_connection_close_sync(client, nullptr, nullptr);
    g_object_unref(client);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    // g_test_dbus_down() clears the variable, so it can only be put back afterwards.
    if (saved_address_) g_setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), TRUE);
  }

  // The caller owns the server, and resetting the pointer takes it off the bus. Comparing unique
  // names, not just testing for an owner, tells a new server from one that held the name before.
  std::unique_ptr<TestServer> start_server(std::vector<const char*> capabilities) {
    auto server =
        std::make_unique<TestServer>(g_test_dbus_get_bus_address(bus), std::move(capabilities));
    const std::string name = server->unique_name();
    // The client's own watch was subscribed after the one under test, so once it has
    // seen the owner, so has GtkNotifications.
    EXPECT_TRUE(spin_until([&] { return owner == name; }));
    return server;
  }

  // Waits until `peer` has had every message it sent before now dispatched here.
  void settle_from(GDBusConnection* peer) {
    bool answered = false;
    g_dbus_connection_call(
        peer, g_dbus_connection_get_unique_name(client), "/test", "test.Ping", "Ping", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer done) {
          // Only the arrival of a reply matters; an error reply gives null and counts as well.
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          if (reply != nullptr) g_variant_unref(reply);
          *static_cast<bool*>(done) = true;
        },
        &answered);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(spin_until([&] { return answered; }));
  }

  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  GDBusConnection* client = nullptr;
  GtkNotifications notifications{"Kelvora", "app.kelvora.desktop"};
  int activations = 0;
  std::string owner;

 private:
  guint ping_ = 0;
  guint owner_watch_ = 0;
  std::optional<std::string> saved_address_;
};

TEST_F(GtkNotificationsTest, CapabilitiesOncePerServerAndBodyEscapedOnlyForMarkup) {
  auto plain = start_server({"actions", "body"});
  // The server answers on this very thread, so show() cannot wait for its capabilities. Both
  // notifications are handed over before any answer can be dispatched, and one question has to
  // serve both.
  notifications.show({"<b>Tiêu đề</b>", "<i>Hôm nay</i> & mai", ""});
  notifications.show({"Hai", "a < b", "bell"});
  ASSERT_TRUE(spin_until([&] { return plain->notified.size() == 2; }));
  EXPECT_EQ(plain->capability_questions, 1);
  EXPECT_EQ(plain->notified[0].summary, "<b>Tiêu đề</b>");
  EXPECT_EQ(plain->notified[0].body, "<i>Hôm nay</i> & mai");
  EXPECT_EQ(plain->notified[1].body, "a < b");

  // Another server takes the name: it is asked before it gets text.
  plain.reset();
  // Waits until the old server is seen to be gone, so the next one counts as a new owner.
  ASSERT_TRUE(spin_until([&] { return owner.empty(); }));
  auto markup = start_server({"actions", "body", "body-markup"});
  notifications.show({"<b>Tiêu đề</b>", "<i>Hôm nay</i> & mai", ""});
  ASSERT_TRUE(spin_until([&] { return markup->notified.size() == 1; }));
  EXPECT_EQ(markup->capability_questions, 1);
  EXPECT_EQ(markup->notified[0].summary, "<b>Tiêu đề</b>");
  // Only the body is escaped, and only for "body-markup": `<i>` becomes `&lt;i&gt;` and `&`
  // becomes `&amp;`, while the summary goes out unchanged. The plain server above got the same
  // body untouched.
  EXPECT_EQ(markup->notified[0].body, "&lt;i&gt;Hôm nay&lt;/i&gt; &amp; mai");
}

TEST_F(GtkNotificationsTest, WithoutAServerNotificationsAreDroppedAndALaterServerIsUsed) {
  notifications.show({"mất", "", ""});
  notifications.show({"mất nữa", "", ""});
  auto server = start_server({"body"});
  notifications.show({"đến", "", ""});
  ASSERT_TRUE(spin_until([&] { return !server->notified.empty(); }));
  // The Ping travels through the bus behind anything the client sent earlier, which gives a stray
  // early notification time to turn up before the count is checked.
  settle_from(client);
  ASSERT_EQ(server->notified.size(), 1u);
  EXPECT_EQ(server->notified[0].summary, "đến");
}

TEST_F(GtkNotificationsTest, OnlyTheOwnerActivatesAndOnlyForIdsOfThisRun) {
  auto server = start_server({"actions", "body"});
  notifications.show({"Nhấn", "", ""});
  ASSERT_TRUE(spin_until([&] { return server->notified.size() == 1; }));
  const guint32 id = 1;
  const std::string me = g_dbus_connection_get_unique_name(client);

  // Another peer on the bus, broadcasting and aimed at the client; the owner with an
  // id it never gave us, and with another action.
  GDBusConnection* stranger = connect(g_test_dbus_get_bus_address(bus));
  // Both routes are tried because a directed signal is delivered without any subscription, so the
  // receiver has to check who sent it.
  for (const char* destination : {static_cast<const char*>(nullptr), me.c_str()}) {
    g_dbus_connection_emit_signal(stranger, destination, kPath, kName, "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
  }
  // Comes before the close, so both signals have been dispatched by the time the stranger leaves.
  settle_from(stranger);
  g_dbus_connection_close_sync(stranger, nullptr, nullptr);
  g_object_unref(stranger);
  server->emit("ActionInvoked", g_variant_new("(us)", id + 100, "default"));
  server->emit("ActionInvoked", g_variant_new("(us)", id, "reply"));
  settle_from(server->connection());
  // Four signals were dispatched by now, two from the stranger and two from the owner, and none
  // may count as a click.
  EXPECT_EQ(activations, 0);

  server->emit("ActionInvoked", g_variant_new("(us)", id, "default"), me.c_str());
  ASSERT_TRUE(spin_until([&] { return activations == 1; }));

  // Closed: a later click for the same id is not ours any more.
  server->emit("NotificationClosed", g_variant_new("(uu)", id, 2U));
  server->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  settle_from(server->connection());
  // The settle above has brought in the click that followed the close, so a count still at 1 means
  // it was ignored.
  EXPECT_EQ(activations, 1);
}

// The token a server sends with a click is there when the click's handler raises the
// window; a stranger's token, or one for an id of another run, is not.
TEST_F(GtkNotificationsTest, TheClicksActivationTokenIsKeptForTheWindowItRaises) {
  std::vector<std::string> tokens;
  // Takes the token inside the handler, at the moment a window would be raised. The token is
  // reached through a free function and not through the fixture, so the extra take below clears
  // one left from before.
  notifications.set_activation_handler([&] { tokens.push_back(take_activation_token()); });
  (void)take_activation_token();
  auto server = start_server({"actions", "body"});
  notifications.show({"Nhấn", "", ""});
  ASSERT_TRUE(spin_until([&] { return server->notified.size() == 1; }));
  const guint32 id = 1;

  GDBusConnection* stranger = connect(g_test_dbus_get_bus_address(bus));
  g_dbus_connection_emit_signal(stranger, nullptr, kPath, kName, "ActivationToken",
                                g_variant_new("(us)", id, "stranger-token"), nullptr);
  settle_from(stranger);
  g_dbus_connection_close_sync(stranger, nullptr, nullptr);
  g_object_unref(stranger);
  // The right sender, but id 101 was never handed out.
  server->emit("ActivationToken", g_variant_new("(us)", id + 100, "other-run-token"));
  server->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  ASSERT_TRUE(spin_until([&] { return tokens.size() == 1; }));
  // The click itself counts, yet neither the stranger's token nor the one for id 101 came with it.
  EXPECT_EQ(tokens[0], "");

  // The token has to go out before the click: signals from one peer arrive in order, and the
  // handler takes the token as soon as the click is handled.
  server->emit("ActivationToken", g_variant_new("(us)", id, "click-token"));
  server->emit("ActionInvoked", g_variant_new("(us)", id, "default"));
  ASSERT_TRUE(spin_until([&] { return tokens.size() == 2; }));
  EXPECT_EQ(tokens[1], "click-token");
  // Taken once: a later raise without a click has none.
  EXPECT_EQ(take_activation_token(), "");
}

TEST_F(GtkNotificationsTest, ADatedNotificationWaitsForTheWallClock) {
  auto server = start_server({"body"});
  int shown = 0;
  const auto when = std::chrono::system_clock::now() + std::chrono::milliseconds(150);
  // The callback runs when the date falls due and does not wait for the server.
  notifications.show_at({"đúng giờ", "", ""}, when, [&] { ++shown; });
  notifications.show_at({"đã qua", "", ""}, when - std::chrono::hours(1), [&] { ++shown; });
  // The main context has not run since the calls, so this 1 is the overdue notification, handled
  // inside show_at() itself. The other follows about 150 ms later, which also fixes the order
  // checked below.
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(spin_until([&] { return server->notified.size() == 2; }));
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(server->notified[0].summary, "đã qua");
  EXPECT_EQ(server->notified[1].summary, "đúng giờ");
  // Both times come from the system clock, the one show_at() takes its date from, so they can be
  // compared directly.
  EXPECT_GE(server->notified[1].when, when);
}

// Needs no bus: nothing is attached, and only the callback is watched. The object is gone at the
// end of the inner block, well before its 20 ms date.
TEST(GtkNotificationsLife, PendingDatesEndWithTheObject) {
  int shown = 0;
  {
    GtkNotifications notifications("Kelvora", "app.kelvora.desktop");
    notifications.show_at({"không bao giờ", "", ""},
                          std::chrono::system_clock::now() + std::chrono::milliseconds(20),
                          [&] { ++shown; });
  }
  bool later = false;
  // Fires 40 ms or so after the date would have passed. A timer that outlived the object would run
  // while this one is awaited and raise `shown`.
  g_timeout_add(
      60,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        // One shot only, since the flag it writes to is a local variable of the test.
        return G_SOURCE_REMOVE;
      },
      &later);
  ASSERT_TRUE(spin_until([&] { return later; }));
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace kelvora::platform::gtk
