// Notifications through GtkNotifications to a server on a private bus (GTestDBus
// starts a dbus-daemon): how many per second reach a server that only records them,
// and how long the main loop stops at most while 100 go to a server that never
// answers them (goal: under 16 ms, one frame).
//
// The server runs on a thread of its own with its own main context, as a separate
// process would; the client is this thread's main loop.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gtk_notifications.h"
#include "tests/support/notification_server_interface.h"

namespace {

using kelvora::platform::DesktopNotification;
using kelvora::platform::gtk::GtkNotifications;

GDBusConnection* connect(const char* address) {
  return g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// Owns org.freedesktop.Notifications on its own thread. It answers the capability
// question; Notify is answered at once, or held for good when `hang` is set.
class CaptureServer {
 public:
  CaptureServer(const char* address, bool hang) : hang_(hang) {
    thread_ = std::thread([this, address = std::string(address)] { run(address); });
    while (!ready_.load()) std::this_thread::yield();
  }
  ~CaptureServer() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  std::uint64_t notified() const { return notified_.load(); }

 private:
  void run(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = connect(address.c_str());
    GDBusNodeInfo* info =
        g_dbus_node_info_new_for_xml(kelvora::testing::kNotificationServerXml, nullptr);
    static const GDBusInterfaceVTable vtable{&CaptureServer::on_call, nullptr, nullptr, {}};
    const guint object =
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    const guint name = g_bus_own_name_on_connection(
        connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<CaptureServer*>(self)->ready_.store(true);
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* invocation : held_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "the benchmark ended");
    }
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<CaptureServer*>(data);
    if (std::string_view(method) == "GetCapabilities") {
      const char* capabilities[] = {"actions", "body", "body-markup", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
      return;
    }
    const auto id = static_cast<guint32>(self->notified_.fetch_add(1) + 1);
    if (self->hang_) {
      self->held_.push_back(invocation);
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }
  }

  bool hang_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> ready_{false};
  std::atomic<std::uint64_t> notified_{0};
  std::vector<GDBusMethodInvocation*> held_;
};

template <class Done>
void spin_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// A lesson reminder as the page would send it: Vietnamese text with a little markup
// to escape.
DesktopNotification lesson(std::uint64_t n) {
  return {"Bài học mới " + std::to_string(n), "Hôm nay: <b>Akkusativ</b> & Dativ", ""};
}

class PrivateBus {
 public:
  PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
  ~PrivateBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const char* address() const { return g_test_dbus_get_bus_address(bus_); }

 private:
  GTestDBus* bus_;
};

void BM_NotificationsPerSecond(benchmark::State& state) {
  const auto batch = static_cast<std::uint64_t>(state.range(0));
  PrivateBus bus;
  CaptureServer server(bus.address(), false);
  GDBusConnection* client = connect(bus.address());
  GtkNotifications notifications("Kelvora", "app.kelvora.desktop");
  notifications.attach(client);
  // The first one waits for the capabilities; the ones measured go straight out.
  notifications.show(lesson(0));
  spin_until([&] { return server.notified() == 1; });

  std::uint64_t sent = 1;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < batch; ++i) notifications.show(lesson(sent + i));
    sent += batch;
    spin_until([&] { return server.notified() == sent; });
  }
  state.counters["notifications/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
  g_dbus_connection_close_sync(client, nullptr, nullptr);
  g_object_unref(client);
}
BENCHMARK(BM_NotificationsPerSecond)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The main thread's own processor time, in microseconds.
gint64 thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<gint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A ticker on the main loop every millisecond. The longest time between two ticks,
// less the tick itself, is how long the loop stood still; on a shared machine that
// includes time the thread was not scheduled, so the processor time the thread
// spent between two ticks is kept too: the loop's own work.
struct StallMeter {
  gint64 last = g_get_monotonic_time();
  gint64 last_cpu = thread_cpu_us();
  gint64 longest = 0;
  gint64 longest_cpu = 0;
  guint source = g_timeout_add(1, &StallMeter::tick, this);

  StallMeter() = default;
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;
  ~StallMeter() { g_source_remove(source); }

  static gboolean tick(gpointer data) {
    auto* self = static_cast<StallMeter*>(data);
    const gint64 now = g_get_monotonic_time();
    const gint64 cpu = thread_cpu_us();
    self->longest = std::max(self->longest, now - self->last - 1000);
    self->longest_cpu = std::max(self->longest_cpu, cpu - self->last_cpu);
    self->last = now;
    self->last_cpu = cpu;
    return G_SOURCE_CONTINUE;
  }
};

void report_stall(benchmark::State& state, const StallMeter& meter) {
  state.counters["longest_stall_ms"] = static_cast<double>(meter.longest) / 1000.0;
  state.counters["longest_own_work_ms"] = static_cast<double>(meter.longest_cpu) / 1000.0;
}

// The same wait with nothing to do: the machine's own noise in the figures above.
void BM_MainLoopStallIdle(benchmark::State& state) {
  for (auto _ : state) {
    StallMeter meter;
    const gint64 end = g_get_monotonic_time() + (GtkNotifications::kCallTimeoutMs + 200) * 1000;
    spin_until([&] { return g_get_monotonic_time() >= end; });
    report_stall(state, meter);
  }
}
BENCHMARK(BM_MainLoopStallIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainLoopStallWithAServerThatNeverAnswers(benchmark::State& state) {
  constexpr std::uint64_t kCount = 100;
  PrivateBus bus;
  CaptureServer server(bus.address(), true);
  GDBusConnection* client = connect(bus.address());
  GtkNotifications notifications("Kelvora", "app.kelvora.desktop");
  notifications.attach(client);

  // The capability question is answered: the ones measured go straight out.
  notifications.show(lesson(0));
  spin_until([&] { return server.notified() == 1; });

  double show_us = 0;
  std::uint64_t held = 1;
  for (auto _ : state) {
    StallMeter meter;
    const auto before = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < kCount; ++i) notifications.show(lesson(i));
    show_us = std::max(show_us, std::chrono::duration<double, std::micro>(
                                    std::chrono::steady_clock::now() - before)
                                    .count());
    held += kCount;
    spin_until([&] { return server.notified() == held; });
    // Until every call has timed out on the client's side, and a little past it.
    const gint64 end = g_get_monotonic_time() + (GtkNotifications::kCallTimeoutMs + 200) * 1000;
    spin_until([&] { return g_get_monotonic_time() >= end; });
    report_stall(state, meter);
  }
  state.counters["show_100_us"] = show_us;
  g_dbus_connection_close_sync(client, nullptr, nullptr);
  g_object_unref(client);
}
// One round per bus: the test bus daemon keeps at most 128 calls waiting for a reply
// per connection, and it waits longer than the client does. Repeat with
// --benchmark_repetitions.
BENCHMARK(BM_MainLoopStallWithAServerThatNeverAnswers)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
