#include "services/global_shortcut_service.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_thread.h"
#include "platform/os_name.h"

namespace kelvora::services {

namespace {

base::Result<std::vector<bridge::HotKey>> parse_all(const std::vector<std::string>& texts,
                                                    std::uint32_t command_or_control) {
  std::vector<bridge::HotKey> keys;
  keys.reserve(texts.size());
  for (const std::string& text : texts) {
    keys.push_back(KELVORA_TRY(bridge::parse_accelerator(text, command_or_control)));
  }
  return keys;
}

}  // namespace

GlobalShortcutService::GlobalShortcutService() : TableService("global-shortcut") {
  command_or_control_ = platform::command_or_control_is_command(platform::kCurrentOs)
                            ? bridge::modifier::kSuper
                            : bridge::modifier::kControl;
}

base::Result<void> GlobalShortcutService::initialise(bridge::ServiceContext& context,
                                                     const base::json::Value& /*settings*/) {
  context_ = &context;
  return {};
}

base::Result<void> GlobalShortcutService::on_ready(platform::Application& app) {
  if (platform::HotKeys* keys = app.hot_keys()) {
    keys->set_listener(
        [this](std::uint32_t id, platform::HotKeyState state) { dispatch(id, state); });
  }
  return {};
}

platform::HotKeys* GlobalShortcutService::hot_keys() const {
  platform::Application* app = context_ != nullptr ? context_->application() : nullptr;
  return app != nullptr ? app->hot_keys() : nullptr;
}

// `register_all` is this platform's gap. No command is in the default set.
std::span<const bridge::Command<GlobalShortcutService>> GlobalShortcutService::commands() noexcept {
  using F = GlobalShortcutService;
  using bridge::Execution;
  static constexpr bridge::Command<F> kTable[] = {
      {"register", &F::on_main_thread<&F::register_shortcuts>, Execution::kInline, {}, false},
      {"unregister", &F::on_main_thread<&F::unregister_shortcuts>, Execution::kInline, {}, false},
      {"unregister_all", &F::on_main_thread<&F::unregister_all>, Execution::kInline, {}, false},
      {"is_registered", &F::is_registered, Execution::kInline, {}, false},
      bridge::listed<F>("register_all", false),
  };
  return kTable;
}

GlobalShortcutService::Done GlobalShortcutService::is_registered(bridge::Invocation& invocation) {
  auto text = KELVORA_TRY(bridge::arg<std::string>(invocation, "shortcut"));
  auto key = KELVORA_TRY(bridge::parse_accelerator(text, command_or_control_));
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    held = registry_.contains(key.id);
  }
  invocation.responder.resolve(held);
  return {};
}

template <GlobalShortcutService::MainThreadStep kStep>
GlobalShortcutService::Done GlobalShortcutService::on_main_thread(bridge::Invocation& invocation) {
  platform::MainThread* main = context_ != nullptr ? context_->main_thread() : nullptr;
  if (main == nullptr) return base::fail(std::string(platform::MainThread::kLoopEnded));
  // The whole command moves to the main thread, and the registry's lock is taken
  // only there: presses are dispatched there too, so a worker never holds the lock
  // while it waits for the loop.
  auto held = std::make_shared<bridge::Invocation>(std::move(invocation));
  auto ran = main->invoke_and_wait([this, held] { run(held, kStep); });
  if (!ran) held->responder.reject(std::string(kHotKeyClosedChannel));
  return {};
}

void GlobalShortcutService::run(const Held& invocation, MainThreadStep step) {
  platform::assert_main_thread();
  if (grabbing_) {
    waiting_.emplace_back(invocation, step);
    return;
  }
  auto done = (this->*step)(invocation);
  if (!done) invocation->responder.reject(done.error().message);
}

void GlobalShortcutService::run_next() {
  while (!grabbing_ && !waiting_.empty()) {
    auto [next, step] = std::move(waiting_.front());
    waiting_.pop_front();
    run(next, step);
  }
}

GlobalShortcutService::Done GlobalShortcutService::register_shortcuts(const Held& invocation) {
  // Held until the answer: if nothing is registered, the page's channel ends after
  // the page has heard why.
  std::shared_ptr<const bridge::Channel> handler;
  auto claimed = claim_shortcuts(invocation, handler);
  if (!claimed) invocation->responder.reject(claimed.error().message);
  return {};
}

GlobalShortcutService::Done GlobalShortcutService::claim_shortcuts(
    const Held& invocation, std::shared_ptr<const bridge::Channel>& handler) {
  auto texts = KELVORA_TRY(bridge::arg<std::vector<std::string>>(*invocation, "shortcuts"));
  handler = std::make_shared<const bridge::Channel>(
      KELVORA_TRY(bridge::arg<bridge::Channel>(*invocation, "handler")));
  auto keys = KELVORA_TRY(parse_all(texts, command_or_control_));

  // The shortcuts up to the first one held already (by an earlier call or earlier in
  // this one) are claimed; that one is refused after them. A second grab by this
  // same client would succeed silently, so only our own records can tell.
  std::vector<platform::HotKeyClaim> claims;
  std::optional<std::string> duplicate;
  {
    std::lock_guard lock(mutex_);
    for (const bridge::HotKey& key : keys) {
      const bool in_this_call = std::ranges::any_of(
          claims, [&key](const platform::HotKeyClaim& claim) { return claim.id == key.id; });
      if (registry_.contains(key.id) || in_this_call) {
        duplicate = "HotKey already registered: " + key.debug_text();
        break;
      }
      claims.push_back(platform::HotKeyClaim{key.id, std::string(bridge::kKeyNames[key.key]),
                                             bridge::system_mods(key.mods), key.canonical_text()});
    }
  }
  if (claims.empty()) {
    if (duplicate) return base::fail(std::move(*duplicate));
    invocation->responder.resolve(nullptr);
    return {};
  }
  platform::HotKeys* system = hot_keys();
  if (system == nullptr) {
    return base::fail("Unable to register hotkey: " + std::string(platform::kNoHotKeySession));
  }
  grabbing_ = true;
  std::vector<bridge::HotKey> claimed(keys.begin(),
                                      keys.begin() + static_cast<std::ptrdiff_t>(claims.size()));
  system->grab(std::move(claims), [this, invocation, handler, claimed = std::move(claimed),
                                   duplicate = std::move(duplicate)](
                                      std::size_t held, base::Result<void> stopped) mutable {
    platform::assert_main_thread();
    {
      // Only the main thread changes the registry, and no other command ran since
      // the check above.
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < held && i < claimed.size(); ++i) {
        registry_.insert_or_assign(claimed[i].id, Entry{claimed[i], handler});
      }
    }
    if (!stopped) {
      invocation->responder.reject("Unable to register hotkey: " + stopped.error().message);
    } else if (duplicate) {
      invocation->responder.reject(*duplicate);
    } else {
      invocation->responder.resolve(nullptr);
    }
    handler.reset();
    grabbing_ = false;
    run_next();
  });
  return {};
}

GlobalShortcutService::Done GlobalShortcutService::unregister_shortcuts(const Held& invocation) {
  auto texts = KELVORA_TRY(bridge::arg<std::vector<std::string>>(*invocation, "shortcuts"));
  auto keys = KELVORA_TRY(parse_all(texts, command_or_control_));

  std::vector<Entry> removed;
  {
    std::lock_guard lock(mutex_);
    for (const bridge::HotKey& key : keys) {
      auto it = registry_.find(key.id);
      if (it == registry_.end()) continue;
      removed.push_back(std::move(it->second));
      registry_.erase(it);
    }
  }
  platform::HotKeys* system = hot_keys();
  for (const Entry& entry : removed) {
    if (system != nullptr) system->release(entry.hot_key.id);
  }
  // `removed` goes before the answer, outside the lock: the last holder of a channel
  // sends the page its end message.
  removed.clear();
  invocation->responder.resolve(nullptr);
  return {};
}

GlobalShortcutService::Done GlobalShortcutService::unregister_all(const Held& invocation) {
  std::unordered_map<std::uint32_t, Entry> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(registry_);
  }
  if (platform::HotKeys* system = hot_keys()) {
    for (const auto& [id, entry] : removed) system->release(id);
  }
  removed.clear();
  invocation->responder.resolve(nullptr);
  return {};
}

void GlobalShortcutService::dispatch(std::uint32_t id, platform::HotKeyState state) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(id);
    if (it == registry_.end()) return;
    entry = it->second;
  }
  base::json::Value event = base::json::Value::object();
  event.set("shortcut", entry.hot_key.canonical_text());
  event.set("id", entry.hot_key.id);
  event.set("state", state == platform::HotKeyState::kPressed ? "Pressed" : "Released");
  // A page that is gone cannot be told; the send's failure is not ours to report.
  entry.handler->send(event);
}

}  // namespace kelvora::services
