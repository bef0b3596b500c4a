#include "src/page_bridge.h"

#include <atomic>
#include <utility>

#include "base/task_pool.h"
#include "base/url.h"
#include "bridge/access_table.h"
#include "bridge/ipc_endpoint.h"
#include "bridge/permissions.h"
#include "bridge/router.h"
#include "bridge/transport.h"

namespace kelvora::shell {

namespace {

// The application's windows as the transport sees them; each window holds one web
// view under the same label.
class AppWebViews final : public bridge::WebViewDirectory {
 public:
  void attach(platform::Application& app) { app_.store(&app); }
  void detach() { app_.store(nullptr); }

  std::optional<bridge::WebViewRef> find(std::string_view label) const override {
    platform::Application* app = app_.load();
    if (app == nullptr || app->find_window(label) == nullptr) return std::nullopt;
    return bridge::WebViewRef{std::string(label), std::string(label)};
  }

  std::string page_url(std::string_view label) const override {
    platform::Application* app = app_.load();
    platform::Window* window = app != nullptr ? app->find_window(label) : nullptr;
    return window != nullptr ? window->web_view().url() : std::string();
  }

  void evaluate(std::string label, std::string script) override {
    platform::Application* app = app_.load();
    if (app == nullptr) return;
    app->main_thread().invoke([app, label = std::move(label), script = std::move(script)] {
      if (platform::Window* window = app->find_window(label)) {
        window->web_view().evaluate_script(script);
      }
    });
  }

 private:
  std::atomic<platform::Application*> app_{nullptr};
};

class PageBridgeImpl final : public PageBridge {
 public:
  PageBridgeImpl(std::string invoke_key, bridge::AccessTable access,
                 bridge::OriginClassifier origins, const bridge::ServiceRegistry& services)
      : access_(std::move(access)),
        router_(std::move(invoke_key), access_, std::move(origins), services, tasks_),
        endpoint_(router_, webviews_) {}

  void install(platform::ApplicationSetup& setup) override {
    setup.schemes[std::string(bridge::kIpcScheme)] =
        [this](platform::SchemeRequest request,
               std::unique_ptr<platform::SchemeResponder> responder) {
          endpoint_.handle_ipc(request, std::shared_ptr<platform::SchemeResponder>(std::move(responder)));
        };
    setup.schemes[std::string(bridge::kAssetScheme)] =
        [this](platform::SchemeRequest request,
               std::unique_ptr<platform::SchemeResponder> responder) {
          endpoint_.handle_asset(request, *responder);
        };
    setup.ipc_message = [this](platform::ScriptMessage message) {
      endpoint_.handle_message(message);
    };
    auto next = std::move(setup.setup_hook);
    setup.setup_hook = [this, next = std::move(next)](platform::Application& app) {
      webviews_.attach(app);
      return next ? next(app) : base::Result<void>();
    };
    // Commands still running on the pool finish while the windows exist; whatever
    // answers after that finds no application and is dropped. The loop no longer
    // runs here, so a pooled command must never wait for a main-thread closure
    // once the loop has ended.
    auto previous = std::move(setup.loop_end_hook);
    setup.loop_end_hook = [this, previous = std::move(previous)] {
      tasks_.finish();
      webviews_.detach();
      if (previous) previous();
    };
  }

 private:
  bridge::AccessTable access_;
  AppWebViews webviews_;
  // Asynchronous commands; declared before the router, which submits to it.
  base::TaskPool tasks_;
  bridge::Router router_;
  bridge::IpcEndpoint endpoint_;
};

}  // namespace

base::Result<std::unique_ptr<PageBridge>> make_page_bridge(
    std::string invoke_key, const bridge::ServiceRegistry& services,
    const platform::ShellConfig& config, std::span<const bridge::PermissionKey> catalogue,
    const bridge::Capability& capability) {
  auto access = bridge::AccessTable::build(catalogue, capability);
  if (!access) return std::unexpected(access.error());
  auto frontend = base::Url::parse(config.build.base_address);
  if (!frontend) return std::unexpected(frontend.error());
  bridge::OriginClassifier origins(std::move(*frontend), {std::string(bridge::kIpcScheme),
                                                          std::string(bridge::kAssetScheme)});
  return std::make_unique<PageBridgeImpl>(std::move(invoke_key), std::move(*access),
                                          std::move(origins), services);
}

}  // namespace kelvora::shell
