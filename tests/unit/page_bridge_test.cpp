/*
 * Checks how the page bridge connects services with the application as it starts and ends.
 * Settings are handed out by service name, and the services share one context. `install` adds the
 * URI schemes and an observer to the application's setup; the observer's `on_ready` connects the
 * context to the application, and `on_loop_end` cuts it off again. Two probe services record what
 * they are given, and a fake application stands in for the platform.
 */
#include "src/page_bridge.h"

#include <gtest/gtest.h>

#include "bridge/permissions.h"
#include "services/permission_catalogue.h"
#include "src/shell_config.h"
#include "tests/support/fake_environment.h"
#include "tests/support/fake_platform.h"

namespace kelvora::shell {
namespace {

// Keeps what it is handed at initialisation; refuses settings that say so.
class SettingsProbe final : public bridge::Service {
 public:
  explicit SettingsProbe(std::string name) : Service(std::move(name)) {}
  // Keeps the settings as JSON text, so that a test can compare them in one string. They are
  // recorded before the refusal, so a refused call leaves them readable too.
  base::Result<void> initialise(bridge::ServiceContext& given,
                                const base::json::Value& settings) override {
    context = &given;
    seen = base::json::write(settings);
    if (const auto* refuse = settings.find("refuse"); refuse != nullptr) {
      return base::fail("`refuse` is not a setting");
    }
    return {};
  }
  bridge::ServiceContext* context = nullptr;
  std::string seen;
};

// The raw pointers are taken before the probes move into the registry and stay valid while it owns
// them. `bridge` is declared last, so it is destroyed before the registry and the environment it
// was built with.
struct Fixture {
  Fixture() {
    config.build.base_address = "https://kelvora.app/chat";
    config.service_settings =
        base::json::parse(R"({"deep-link":{"desktop":{"schemes":["kelvora"]}}})").value();
    auto first = std::make_unique<SettingsProbe>("deep-link");
    deep_link = first.get();
    services.add(std::move(first));
    auto second = std::make_unique<SettingsProbe>("notification");
    notification = second.get();
    services.add(std::move(second));
    bridge =
        make_page_bridge("key-of-this-run-0000", services, config, services::permission_catalogue(),
                         bridge::application_capability(), environment)
            .value();
  }
  testing::FakeEnvironment environment;
  ShellConfig config;
  bridge::ServiceRegistry services;
  SettingsProbe* deep_link = nullptr;
  SettingsProbe* notification = nullptr;
  std::unique_ptr<PageBridge> bridge;
};

TEST(PageBridge, ServicesGetTheirSettingsAndOneContext) {
  Fixture f;
  ASSERT_TRUE(f.bridge->initialise_services(f.config).has_value());
  EXPECT_EQ(f.deep_link->seen, R"({"desktop":{"schemes":["kelvora"]}})");
  // The settings have no entry for this service, which it receives as JSON null and not as an
  // error.
  EXPECT_EQ(f.notification->seen, "null");
  ASSERT_NE(f.deep_link->context, nullptr);
  EXPECT_EQ(f.deep_link->context, f.notification->context);
  EXPECT_EQ(f.deep_link->context->environment(), &f.environment);

  f.config.service_settings = base::json::parse(R"({"notification":{"refuse":true}})").value();
  auto refused = f.bridge->initialise_services(f.config);
  ASSERT_FALSE(refused.has_value());
  // The service's own words are kept and prefixed with its name, so the message tells which one
  // refused.
  EXPECT_EQ(refused.error().message,
            "the service `notification` refused its settings: `refuse` is not a setting");
}

// The context reaches the application only between readiness and the loop's end;
// evaluations asked for after that are told they did not run.
TEST(PageBridge, TheContextFollowsTheApplicationsLife) {
  Fixture f;
  ASSERT_TRUE(f.bridge->initialise_services(f.config).has_value());
  platform::ApplicationSetup setup;
  f.bridge->install(setup);
  ASSERT_EQ(setup.observers.size(), 1u);
  EXPECT_TRUE(setup.schemes.contains("ipc"));
  EXPECT_TRUE(setup.schemes.contains("bridge"));

  bridge::ServiceContext& context = *f.deep_link->context;
  // Installed but not yet ready: there is no main thread to post to and no web view to list.
  EXPECT_EQ(context.main_thread(), nullptr);
  EXPECT_TRUE(context.web_views().list().empty());

  testing::FakeApplication app;
  // The label is left at its default, which the list below shows to be `main`.
  platform::WindowSpec main;
  ASSERT_TRUE(app.create_window(main).has_value());
  platform::WindowSpec side;
  side.label = "side";
  ASSERT_TRUE(app.create_window(side).has_value());
  ASSERT_TRUE(setup.observers[0]->on_ready(app).has_value());
  EXPECT_EQ(context.main_thread(), &app.main_thread());
  EXPECT_EQ(context.web_views().list(),
            (std::vector<bridge::WebViewRef>{{"main", "main"}, {"side", "side"}}));

  std::vector<base::Result<void>> outcomes;
  auto record = [&](base::Result<void> r) { outcomes.push_back(std::move(r)); };
  context.web_views().evaluate("side", "1 + 1", record);
  // An unknown label is reported through the callback, as success is, so a caller waiting for an
  // outcome gets one.
  context.web_views().evaluate("gone", "1 + 1", record);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0].has_value());
  EXPECT_EQ(app.find_window("side")->web_view().scripts, std::vector<std::string>{"1 + 1"});
  EXPECT_EQ(outcomes[1].error().message, "webview not found");

  // The main thread is closed before the observer hears of the loop's end. A later evaluation is
  // answered with `kLoopEnded`, although `side` still exists in the fake application.
  app.main_thread().close();
  setup.observers[0]->on_loop_end();
  EXPECT_EQ(context.main_thread(), nullptr);
  context.web_views().evaluate("side", "2 + 2", record);
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[2].error().message, platform::MainThread::kLoopEnded);
}

}  // namespace
}  // namespace kelvora::shell
