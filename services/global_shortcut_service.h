#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "bridge/accelerator.h"
#include "bridge/channel.h"
#include "bridge/service.h"
#include "platform/application.h"
#include "platform/hot_keys.h"

namespace kelvora::services {

inline constexpr std::string_view kHotKeyClosedChannel = "receiving on a closed channel";

// The `global-shortcut` service: the page claims desktop-wide shortcuts and hears
// every press and release of them on the channel it registered them with.
class GlobalShortcutService final : public bridge::Service, public platform::LifecycleObserver {
 public:
  GlobalShortcutService();

  bool handle(bridge::Invocation& invocation) override;
  base::Result<void> initialise(bridge::ServiceContext& context,
                                const base::json::Value& settings) override;
  base::Result<void> on_ready(platform::Application& app) override;

  // Main thread: a press or release of a claimed combination. Ids nobody holds are
  // ignored.
  void dispatch(std::uint32_t id, platform::HotKeyState state);

 private:
  struct Entry {
    bridge::HotKey hot_key;
    // Shared by every shortcut of one `register` call: the page's channel ends
    // when the last of them is unregistered.
    std::shared_ptr<const bridge::Channel> handler;
  };

  using Held = std::shared_ptr<bridge::Invocation>;

  // These run on the main thread, the only place the registry is changed. A
  // command that comes while the desktop is still answering a `register` waits for
  // it, so commands take effect in the order they came.
  void run_on_main_thread(Held invocation);
  void run_next();
  // Answers the command itself, now or when the desktop has answered.
  void register_shortcuts(Held invocation);
  base::Result<void> unregister_shortcuts(bridge::Invocation& invocation);
  void unregister_all();
  platform::HotKeys* hot_keys() const;

  bridge::ServiceContext* context_ = nullptr;
  std::uint32_t command_or_control_ = 0;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> registry_;
  // Main thread only: a `register` the desktop has not answered yet, and what came
  // after it.
  bool grabbing_ = false;
  std::deque<Held> waiting_;
};

}  // namespace kelvora::services
