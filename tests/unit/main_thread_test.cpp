#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvora::platform {
namespace {

void check_on_main_thread() { assert_main_thread(); }

TEST(MainThreadDeathTest, TheAssertionPassesOnTheMainThreadAndAbortsOffIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  record_main_thread();
  check_on_main_thread();  // returns: this is the recorded thread

  // The message names the function that was called on the wrong thread.
  EXPECT_DEATH(
      {
        std::thread worker(check_on_main_thread);
        worker.join();
      },
      "check_on_main_thread.*runs on the main thread only");
}

}  // namespace
}  // namespace kelvora::platform
