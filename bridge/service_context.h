#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "base/random.h"
#include "base/task_pool.h"
#include "bridge/channel.h"
#include "bridge/event_hub.h"
#include "bridge/resource_table.h"
#include "bridge/web_view_directory.h"
#include "platform/application.h"
#include "platform/main_thread.h"
#include "platform/process_environment.h"

namespace kelvora::bridge {

// What services reach of the application. It exists before
// the application does: the main thread is attached when the application is built
// and detached when its event loop has ended.
class ServiceContext {
 public:
  ServiceContext(WebViewDirectory& web_views, base::TaskPool& tasks,
                 base::EntropySource entropy = nullptr)
      : web_views_(web_views),
        tasks_(tasks),
        entropy_(entropy),
        events_(web_views, tasks),
        channels_(ChannelHub::create(web_views)),
        resources_([this] { return random_u32(); }) {}
  ServiceContext(const ServiceContext&) = delete;
  ServiceContext& operator=(const ServiceContext&) = delete;
  // Channels that services keep past this point reach no web view any more.
  ~ServiceContext() { channels_->detach(); }

  WebViewDirectory& web_views() const noexcept { return web_views_; }
  // The channels of every service and the data cache behind them.
  ChannelHub& channels() const noexcept { return *channels_; }
  base::TaskPool& tasks() const noexcept { return tasks_; }
  // The objects pages made (images, menus, status-bar icons) under their ids.
  ResourceTables& resources() const noexcept { return resources_; }
  // The pages' event subscriptions, and the shell's way to emit events to them.
  EventHub& events() noexcept { return events_; }
  // Null before the application is built and after its loop has ended.
  platform::MainThread* main_thread() const noexcept { return main_thread_.load(); }
  // The windows; null before the application is built and after its loop has ended.
  // Its members are called on the main thread only.
  platform::Application* application() const noexcept { return application_.load(); }
  // The process's variables, home and folders; null where none was attached.
  const platform::ProcessEnvironment* environment() const noexcept { return environment_; }

  // A random number from the operating system's secure source.
  base::Result<std::uint32_t> random_u32() const {
    if (entropy_ == nullptr) return base::random_u32();
    std::uint32_t value = 0;
    KELVORA_TRY(
        base::fill_random_from(entropy_, {reinterpret_cast<unsigned char*>(&value), sizeof value}));
    return value;
  }

  // Before the services are initialised; it stays for the context's life.
  void attach(const platform::ProcessEnvironment& environment) noexcept {
    environment_ = &environment;
  }
  void attach(platform::MainThread& main_thread) noexcept { main_thread_.store(&main_thread); }
  void attach(platform::Application& app) noexcept {
    application_.store(&app);
    main_thread_.store(&app.main_thread());
  }
  void detach() noexcept {
    main_thread_.store(nullptr);
    application_.store(nullptr);
  }

 private:
  WebViewDirectory& web_views_;
  base::TaskPool& tasks_;
  base::EntropySource entropy_;
  EventHub events_;
  std::shared_ptr<ChannelHub> channels_;
  mutable ResourceTables resources_;  // its own locks guard it
  std::atomic<platform::MainThread*> main_thread_{nullptr};
  std::atomic<platform::Application*> application_{nullptr};
  const platform::ProcessEnvironment* environment_ = nullptr;
};

}  // namespace kelvora::bridge
