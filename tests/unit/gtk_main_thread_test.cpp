#include "platform/gtk/gtk_main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelvora::platform::gtk {
namespace {

TEST(GtkMainThread, RunsInlineOnTheMainThread) {
  GtkMainThread main_thread;
  bool ran = false;
  main_thread.invoke([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(main_thread.invoke_and_wait([] { return 7; }), 7);
}

TEST(GtkMainThread, WorkersHandTheirTasksToTheLoopThread) {
  GtkMainThread main_thread;
  const auto main_id = std::this_thread::get_id();
  std::atomic<bool> done{false};
  std::thread::id ran_on;
  int answer = 0;
  std::thread worker([&] {
    EXPECT_FALSE(main_thread.is_current());
    // Waiting for the main thread from a worker while the loop is idle between
    // iterations must not run the task on the worker.
    answer = main_thread.invoke_and_wait([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ran_on, main_id);
}

}  // namespace
}  // namespace kelvora::platform::gtk
