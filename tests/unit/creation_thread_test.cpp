/*
 * Checks how the configuration is created on a thread of its own: the routine gets a large stack
 * and a thread name, its result comes back to the caller, and a failure ends the process.
 */
#include "src/creation_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "src/shell_config.h"

namespace kelvora::shell {
namespace {

using Routine = base::Result<ShellConfig> (*)();

TEST(CreationThread, RunsTheRoutineOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  // generate-config has 15 characters, which with the closing NUL fills the 16 bytes Linux allows
  // a thread name.
  char name[16] = {};
  auto config = create_on_creation_thread([&]() -> base::Result<ShellConfig> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return create_shell_config();
  });
  // The routine wrote stack and name by reference, so reading them here needs the call to have
  // waited for it.
  EXPECT_GE(stack, kCreationStackBytes);
  EXPECT_STREQ(name, "generate-config");
  EXPECT_EQ(config.identifier, "app.kelvora.desktop");
}

// A routine that fails, by its answer or by throwing, ends the process the same way:
// one line on standard error and status 101.
TEST(CreationThreadDeathTest, AFailedRoutineExitsWith101) {
  struct Case {
    Routine routine;
    const char* line;
  };
  const Case cases[] = {
      {[]() -> base::Result<ShellConfig> { return base::fail("boom"); },
       "^failed to create the generated configuration during creation: boom\n$"},
      {[]() -> base::Result<ShellConfig> { throw std::runtime_error("no icon"); },
       "^failed to create the generated configuration during creation: no icon\n$"},
      {[]() -> base::Result<ShellConfig> { throw 7; },
       "^failed to create the generated configuration during creation: an exception of an "
       "unknown type\n$"},
  };
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
  for (const auto& c : cases) {
    EXPECT_EXIT(create_on_creation_thread(c.routine), testing::ExitedWithCode(101), c.line);
  }
}

}  // namespace
}  // namespace kelvora::shell
