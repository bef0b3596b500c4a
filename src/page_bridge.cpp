/*
 * Joins the router, the transport endpoint, the task pool and the services' context into one
 * object and plugs it into the platform's application setup. Page traffic enters through two
 * scheme handlers or the script message handler, and all three forward to the same endpoint, which
 * is built on the router. The order of use is make_page_bridge(), initialise_services(),
 * install(), then the event loop: on_ready() attaches the application to the web views and the
 * context, and on_loop_end() detaches both.
 */
#include "src/page_bridge.h"

#include <utility>

#include "base/task_pool.h"
#include "base/url.h"
#include "bridge/access_table.h"
#include "bridge/asset_scheme.h"
#include "bridge/ipc_endpoint.h"
#include "bridge/ipc_scheme.h"
#include "bridge/permissions.h"
#include "bridge/router.h"
#include "bridge/service_context.h"
#include "bridge/window_events.h"
#include "src/app_web_views.h"

namespace kelvora::shell {

namespace {

class PageBridgeImpl final : public PageBridge, public platform::LifecycleObserver {
 public:
  // The router is built from the member `access_`, because the parameter `access` has been moved
  // from by then.
  PageBridgeImpl(std::string invoke_key, bridge::AccessTable access,
                 bridge::OriginClassifier origins, bridge::ServiceRegistry& services,
                 const platform::ProcessEnvironment& environment)
      : access_(std::move(access)),
        services_(services),
        context_(web_views_, tasks_),
        router_(std::move(invoke_key), access_, std::move(origins), services, tasks_, nullptr,
                &context_.channels()),
        endpoint_(router_, web_views_, &tasks_, [this] { return context_.main_thread(); }),
        window_events_(context_) {
    context_.attach(environment);
  }

  base::Result<void> initialise_services(const ShellConfig& config) override {
    // Stands in for a service without a settings block, so initialise() gets a reference either
    // way; being static, it outlives this call.
    static const base::json::Value no_settings;
    for (const auto& service : services_.services()) {
      const base::json::Value* settings = config.settings_for(service->name());
      auto done = service->initialise(context_, settings != nullptr ? *settings : no_settings);
      // The first refusal ends the loop, so the services after it stay uninitialised.
      if (!done) {
        return base::fail("the service `" + service->name() +
                          "` refused its settings: " + done.error().message);
      }
    }
    return {};
  }

  void install(platform::ApplicationSetup& setup) override {
    setup.schemes[std::string(bridge::kIpcScheme)] =
        [this](platform::SchemeRequest request,
               std::unique_ptr<platform::SchemeResponder> responder) {
          endpoint_.handle_ipc(std::move(request), std::move(responder));
        };
    setup.schemes[std::string(bridge::kAssetScheme)] =
        [this](const platform::SchemeRequest& request,
               std::unique_ptr<platform::SchemeResponder> responder) {
          endpoint_.handle_asset(request, *responder);
        };
    setup.ipc_message = [this](const platform::ScriptMessage& message) {
      endpoint_.handle_message(message);
    };
    // The setup holds plain pointers to this object and its members, so the bridge has to stay
    // alive until the event loop has returned.
    setup.observers.push_back(this);
    setup.window_observers.push_back(&window_events_);
    // Services that follow the application's life (opened links, a second start)
    // are told after the bridge has attached their context.
    for (const auto& service : services_.services()) {
      if (auto* observer = dynamic_cast<platform::LifecycleObserver*>(service.get())) {
        setup.observers.push_back(observer);
      }
    }
  }

  base::Result<void> on_ready(platform::Application& app) override {
    web_views_.attach(app);
    context_.attach(app);
    return {};
  }

  // The loop has ended and the main thread takes no more work, so a pooled command
  // that waits for it gets an error instead of waiting forever; the pool can then
  // finish. Answers sent after this find no application and are dropped.
  void on_loop_end() override {
    context_.detach();
    tasks_.finish();
    web_views_.detach();
  }

 private:
  // Members are constructed in this order, and later ones are built from earlier ones: the context
  // from the web views and the pool, the router from the context's channels, the endpoint from the
  // router. Moving a declaration could hand over a member that is not constructed yet.
  bridge::AccessTable access_;
  bridge::ServiceRegistry& services_;
  AppWebViews web_views_;
  // Asynchronous commands; declared before the router, which submits to it.
  base::TaskPool tasks_;
  bridge::ServiceContext context_;
  bridge::Router router_;
  bridge::IpcEndpoint endpoint_;
  bridge::WindowEvents window_events_;
};

}  // namespace

base::Result<std::unique_ptr<PageBridge>> make_page_bridge(
    std::string invoke_key, bridge::ServiceRegistry& services, const ShellConfig& config,
    std::span<const bridge::PermissionKey> catalogue, const bridge::Capability& capability,
    const platform::ProcessEnvironment& environment) {
  auto access = KELVORA_TRY(bridge::AccessTable::build(catalogue, capability));
  auto frontend = KELVORA_TRY(base::Url::parse(config.build.base_address));
  bridge::OriginClassifier origins(
      frontend, {std::string(bridge::kIpcScheme), std::string(bridge::kAssetScheme)});
  return std::make_unique<PageBridgeImpl>(std::move(invoke_key), std::move(access),
                                          std::move(origins), services, environment);
}

}  // namespace kelvora::shell
