#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "bridge/accelerator.h"
#include "bridge/channel.h"
#include "bridge/command_table.h"
#include "bridge/service.h"
#include "platform/application.h"
#include "platform/hot_keys.h"

namespace kelvora::services {

inline constexpr std::string_view kHotKeyClosedChannel = "receiving on a closed channel";

// The `global-shortcut` service: the page claims desktop-wide shortcuts and hears
// every press and release of them on the channel it registered them with.
class GlobalShortcutService final
    : public bridge::TableService<GlobalShortcutService, bridge::Service>,
      public platform::LifecycleObserver {
 public:
  GlobalShortcutService();

  static std::span<const bridge::Command<GlobalShortcutService>> commands() noexcept;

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

  using Done = base::Result<void>;
  using Held = std::shared_ptr<bridge::Invocation>;
  // A command's work on the main thread; it answers the command, now or when the
  // desktop has answered, unless it fails.
  using MainThreadStep = Done (GlobalShortcutService::*)(const Held&);

  // Reads the registry alone, which any thread may do.
  Done is_registered(bridge::Invocation& invocation);
  // The other commands move whole to the main thread, where they run in turn.
  template <MainThreadStep kStep>
  Done on_main_thread(bridge::Invocation& invocation);

  // These run on the main thread, the only place the registry is changed. A
  // command that comes while the desktop is still answering a `register` waits for
  // it, so commands take effect in the order they came.
  void run(const Held& invocation, MainThreadStep step);
  void run_next();
  Done register_shortcuts(const Held& invocation);
  // Answers when it has handed the claims to the desktop; `handler` takes the
  // page's channel.
  Done claim_shortcuts(const Held& invocation, std::shared_ptr<const bridge::Channel>& handler);
  Done unregister_shortcuts(const Held& invocation);
  Done unregister_all(const Held& invocation);
  platform::HotKeys* hot_keys() const;

  bridge::ServiceContext* context_ = nullptr;
  std::uint32_t command_or_control_ = 0;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> registry_;
  // Main thread only: a `register` the desktop has not answered yet, and what came
  // after it.
  bool grabbing_ = false;
  std::deque<std::pair<Held, MainThreadStep>> waiting_;
};

}  // namespace kelvora::services
