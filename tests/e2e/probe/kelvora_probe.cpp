// The shell's run procedure with one extra service, `probe`, whose commands show
// what the transport delivered and answer in each form the transport knows. The
// end-to-end tests start this program where they need to look at both ends of a
// command: the program otherwise behaves as kelvora does.
//
// Environment:
//   KELVORA_PROBE_INVOKE_KEY  the invoke key of the run (a random one when unset),
//                             so that a test page can craft its own ipc requests;
//   KELVORA_PROBE_LABEL       the label of the main window and its web view.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/channel.h"
#include "bridge/service.h"
#include "services/permission_catalogue.h"
#include "src/run.h"

namespace {

using kelvora::base::json::Value;

// Byte i is i % 251: one period, then doubled by copies, so that a benchmark's
// 16 MiB cost little to make.
kelvora::bridge::Bytes pattern_bytes(std::size_t size) {
  kelvora::bridge::Bytes bytes(size);
  std::size_t filled = std::min<std::size_t>(size, 251);
  for (std::size_t i = 0; i < filled; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  while (filled < size) {
    const std::size_t n = std::min(filled, size - filled);
    std::memcpy(bytes.data() + filled, bytes.data(), n);
    filled += n;
  }
  return bytes;
}

// echo: what arrived, as {"kind": "json", "value": …} or {"kind": "bytes", "bytes": […]}.
// raw:  the bytes 1, 2, 3 as a raw answer.
// big:  an object whose JSON text is well over 10,240 bytes, with quotes and
//       backslashes in it.
// later: runs on the task pool, waits `ms` milliseconds (default 100) on its worker
//       and answers whether it ran on the main thread.
// hold_main: runs on the task pool and keeps asking the main thread for the window
//       labels until the main thread refuses (the event loop has ended), as a
//       window query does; says on standard error when it starts.
// stream: runs on the task pool and sends `values` to the channel `onMessage` in
//       order, each {"raw": n} (n bytes, byte i being i % 251) or {"json": value};
//       with `threads` above 1 (16 at most) the values are dealt out to that many
//       threads, which send at once. Answers how many it sent, once every copy of the channel is
//       gone, so the end message is on its way before the answer.
// stash: keeps `size` bytes (as `stream` makes them) in the channel data cache for
//       the calling web view, as a large channel value is kept, and answers their
//       data id: the ids count every value the cache was given.
class ProbeService final : public kelvora::bridge::Service {
 public:
  ProbeService() : Service("probe") {}

  kelvora::bridge::Execution execution(std::string_view command) const override {
    return command == "later" || command == "hold_main" || command == "stream"
               ? kelvora::bridge::Execution::kTaskPool
               : kelvora::bridge::Execution::kInline;
  }

  kelvora::base::Result<void> initialise(kelvora::bridge::ServiceContext& context,
                                         const Value& /*settings*/) override {
    context_ = &context;
    return {};
  }

  bool handle(kelvora::bridge::Invocation& invocation) override {
    const std::string& command = invocation.command();
    if (command == "echo") {
      Value answer = Value::object();
      if (const Value* json = invocation.request.json_body()) {
        answer.set("kind", "json");
        answer.set("value", *json);
      } else {
        Value list = Value::array();
        for (std::uint8_t byte : std::get<kelvora::bridge::Bytes>(invocation.request.body)) {
          list.push_back(byte);
        }
        answer.set("kind", "bytes");
        answer.set("bytes", std::move(list));
      }
      invocation.responder.resolve(answer);
    } else if (command == "raw") {
      invocation.responder.respond(kelvora::bridge::CommandResponse::bytes({1, 2, 3}));
    } else if (command == "big") {
      std::string text = "it's a \"quoted\" C:\\path\\ and Tiếng Đức: ";
      while (text.size() < 12000) text += "Guten Tag, wie geht's? ";
      Value answer = Value::object();
      answer.set("text", std::move(text));
      answer.set("list", Value::array({"'", "\\'"}));
      invocation.responder.resolve(answer);
    } else if (command == "later") {
      auto ms = kelvora::bridge::optional_arg<std::uint32_t>(invocation, "ms");
      if (!ms) {
        invocation.responder.reject(ms.error().message);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms->value_or(100)));
      Value answer = Value::object();
      answer.set("mainThread", getpid() == gettid());
      invocation.responder.resolve(answer);
    } else if (command == "hold_main") {
      kelvora::platform::MainThread* main = context_->main_thread();
      (void)std::fputs("probe: holding the main thread\n", stderr);
      (void)std::fflush(stderr);
      std::size_t rounds = 0;
      while (main->invoke_and_wait([this] { return context_->web_views().list().size(); })) {
        ++rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      invocation.responder.resolve(Value(static_cast<double>(rounds)));
    } else if (command == "theme") {
      kelvora::platform::Application* app = context_->application();
      if (app == nullptr) {
        invocation.responder.reject("the application is not ready");
        return true;
      }
      invocation.responder.resolve(Value(kelvora::platform::theme_name(app->theme())));
    } else if (command == "stream") {
      stream(invocation);
    } else if (command == "stash") {
      auto size = kelvora::bridge::arg<std::uint32_t>(invocation, "size");
      if (!size) {
        invocation.responder.reject(size.error().message);
        return true;
      }
      const std::uint32_t id = context_->channels().cache().store(
          invocation.web_view.web_view_label,
          kelvora::bridge::CommandResponse::bytes(pattern_bytes(*size)));
      invocation.responder.resolve(id);
    } else {
      return false;
    }
    return true;
  }

 private:
  static void stream(kelvora::bridge::Invocation& invocation) {
    using kelvora::bridge::arg;
    using kelvora::bridge::Channel;
    auto channel = arg<Channel>(invocation, "onMessage");
    auto values = arg<Value>(invocation, "values");
    auto threads = kelvora::bridge::optional_arg<std::uint32_t>(invocation, "threads");
    if (!channel || !values || !threads) {
      return invocation.responder.reject(
          !channel ? channel.error().message
                   : (!values ? values.error().message : threads.error().message));
    }
    if (!values->is_array()) return invocation.responder.reject("values must be a list");
    const kelvora::base::json::Array& items = values->as_array();
    auto send_lane = [&items](const Channel& to, std::size_t first, std::size_t step) {
      for (std::size_t i = first; i < items.size(); i += step) {
        if (const Value* raw = items[i].find("raw"); raw != nullptr && raw->is_number()) {
          to.send_bytes(pattern_bytes(static_cast<std::size_t>(raw->number())));
        } else if (const Value* json = items[i].find("json")) {
          to.send(*json);
        }
      }
    };
    {
      // The last copy goes at the end of this block, and with it the end message.
      const Channel held = std::move(*channel);
      const std::size_t lanes = std::clamp<std::size_t>(threads->value_or(1), 1, 16);
      std::vector<std::jthread> workers;
      for (std::size_t lane = 1; lane < lanes; ++lane) {
        workers.emplace_back([&send_lane, to = held, lane, lanes] { send_lane(to, lane, lanes); });
      }
      send_lane(held, 0, lanes);
    }
    invocation.responder.resolve(Value(static_cast<double>(items.size())));
  }

  kelvora::bridge::ServiceContext* context_ = nullptr;
};

constexpr kelvora::bridge::PermissionKey kProbeKey{
    "probe", "big echo hold_main later raw stash stream theme",
    "allow-echo allow-raw allow-big allow-later allow-hold-main allow-stash allow-stream "
    "allow-theme"};

std::vector<kelvora::bridge::PermissionKey> probe_catalogue() {
  auto app = kelvora::services::permission_catalogue();
  std::vector<kelvora::bridge::PermissionKey> all(app.begin(), app.end());
  all.push_back(kProbeKey);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  kelvora::shell::prepare_process();
  static const std::vector<kelvora::bridge::PermissionKey> catalogue = probe_catalogue();

  kelvora::shell::RunOptions options;
  // Addresses to open, as kelvora takes them: a second start hands them over.
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  if (const char* key = std::getenv("KELVORA_PROBE_INVOKE_KEY")) options.invoke_key = key;
  std::string label;
  if (const char* value = std::getenv("KELVORA_PROBE_LABEL")) label = value;
  options.adjust_config = [label](kelvora::shell::ShellConfig& config) {
    if (!label.empty()) config.windows.at(0).label = label;
  };
  options.add_services = [](kelvora::bridge::ServiceRegistry& services) {
    services.add(std::make_unique<ProbeService>());
  };
  options.catalogue = catalogue;
  options.capability = [label] {
    auto capability = kelvora::bridge::application_capability();
    if (!label.empty()) capability.windows = {"*"};
    capability.permissions.emplace_back("probe:default");
    return capability;
  };
  std::exit(kelvora::shell::run(options));
}
