/*
 * Death tests for two ways of failing to start: building the event loop off the main thread, and a
 * service that rejects its settings. Each statement runs in a child process, and the parent
 * matches what the child wrote to its error stream.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "bridge/service.h"
#include "bridge/service_registry.h"
#include "platform/gtk/gtk_application.h"
#include "src/run.h"
#include "src/shell_config.h"

namespace kelvora::platform::gtk {
namespace {

TEST(GtkRunDeathTest, TheEventLoopIsOnlyBuiltOnTheMainThread) {
  EXPECT_DEATH(
      {
        std::thread other([] {
          auto config = shell::create_shell_config();
          run_application(config->application_settings(), ApplicationSetup{});
        });
        other.join();
      },
      "event loop must be created on the main thread");
}

class RefusingService final : public bridge::Service {
 public:
  RefusingService() : Service("refusing") {}
  base::Result<void> initialise(bridge::ServiceContext& /*context*/,
                                const base::json::Value& /*settings*/) override {
    // This text comes back as the tail of the message expected below, after the service's name.
    return base::fail("no settings suit it");
  }
};

// A service that cannot start is a failure of the build, not of the readiness work
// that comes after it.
TEST(GtkRunDeathTest, AServiceRefusingToStartEndsTheBuild) {
  shell::RunOptions options;
  options.add_services = [](bridge::ServiceRegistry& services) {
    services.add(std::make_unique<RefusingService>());
  };
  // The anchors at both ends make any extra output fail the match.
  EXPECT_DEATH(shell::run(options),
               "^error while running the application: the service `refusing` refused its "
               "settings: no settings suit it\n$");
}

}  // namespace
}  // namespace kelvora::platform::gtk
