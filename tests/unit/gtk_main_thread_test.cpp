#include "platform/gtk/gtk_main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace kelvora::platform::gtk {
namespace {

TEST(GtkMainThread, RunsInlineOnTheMainThread) {
  GtkMainThread main_thread;
  bool ran = false;
  main_thread.invoke([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(main_thread.invoke_and_wait([] { return 7; }), 7);
  main_thread.close();  // the main thread still runs its own tasks
  EXPECT_EQ(main_thread.invoke_and_wait([] { return 8; }), 8);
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
    answer = main_thread
                 .invoke_and_wait([&] {
                   ran_on = std::this_thread::get_id();
                   return 42;
                 })
                 .value_or(-1);
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ran_on, main_id);
}

// The loop ends while a worker waits for the main thread (a pooled command asking
// for a window's state as the last window closes): the worker must get an error
// and go on, or the process never exits.
TEST(GtkMainThread, WaitersGoOnWhenTheLoopEnds) {
  GtkMainThread main_thread;
  std::atomic<bool> handed_over{false};
  std::atomic<bool> ran{false};
  std::optional<base::Result<int>> answer;
  std::thread worker([&] {
    handed_over = true;
    answer = main_thread.invoke_and_wait([&] {
      ran = true;
      return 1;
    });
  });
  while (!handed_over) std::this_thread::yield();
  // Close only once the task is queued (or the worker finds the queue closed).
  main_thread.close();
  worker.join();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(ran);
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().message, MainThread::kLoopEnded);

  // Later hand-offs are refused at once.
  std::thread late([&] {
    auto result = main_thread.invoke_and_wait([] { return 2; });
    EXPECT_FALSE(result.has_value());
  });
  late.join();
  // Nothing was left queued for the loop either.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace kelvora::platform::gtk
