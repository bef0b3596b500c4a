/*
 * Checks, in a death test's child process, that calling run_application from a second thread ends
 * the process with a message that names the main thread as the required one.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/gtk/gtk_application.h"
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

}  // namespace
}  // namespace kelvora::platform::gtk
