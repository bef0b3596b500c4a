#include "platform/gtk/gtk_main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

// What a hand-off owes its caller, recording the thread it is given back or dropped
// on, and the thread its last copy dies on.
struct Owing {
  struct Record {
    std::mutex mutex;
    std::vector<std::string> events;
    std::optional<std::thread::id> died_on;
    void note(std::string event) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
  };
  struct Tracer {
    std::shared_ptr<Record> record;
    explicit Tracer(std::shared_ptr<Record> r) : record(std::move(r)) {}
    Tracer(Tracer&&) = default;
    ~Tracer() {
      if (record) record->died_on = std::this_thread::get_id();
    }
  };

  // Hands a task to `main_thread` from a new thread, and waits until it was handed.
  static void hand_over(MainThread& main_thread, const std::shared_ptr<Record>& record,
                        std::thread::id* ran_on) {
    std::thread worker([&] {
      main_thread.invoke_or_drop(
          std::make_unique<Tracer>(record),
          [ran_on](std::unique_ptr<Tracer> owed) {
            *ran_on = std::this_thread::get_id();
            owed->record->note("ran");
          },
          [](std::unique_ptr<Tracer>& owed) { owed->record->note("dropped"); });
    });
    worker.join();
  }
};

// A worker's hand-off runs on the loop's thread, and what it owed dies there; never
// is it also reported dropped.
TEST(GtkMainThread, AnOwingHandOffRunsOnTheLoopThread) {
  GtkMainThread main_thread;
  auto record = std::make_shared<Owing::Record>();
  std::thread::id ran_on;
  Owing::hand_over(main_thread, record, &ran_on);
  EXPECT_TRUE(record->events.empty());  // queued, not run on the worker
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(record->events, std::vector<std::string>{"ran"});
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(record->died_on, std::this_thread::get_id());
}

// The loop ends with the hand-off still queued: the caller is told once, on the
// loop's thread, and what was owed is destroyed there; a hand-off after the end is
// told at once on the thread that made it.
TEST(GtkMainThread, AnOwingHandOffDroppedUnrunTellsItsCallerOnce) {
  GtkMainThread main_thread;
  auto queued = std::make_shared<Owing::Record>();
  std::thread::id ran_on;
  Owing::hand_over(main_thread, queued, &ran_on);
  main_thread.close();
  EXPECT_EQ(queued->events, std::vector<std::string>{"dropped"});
  EXPECT_EQ(queued->died_on, std::this_thread::get_id());

  auto late = std::make_shared<Owing::Record>();
  std::thread::id late_worker;
  std::thread worker([&] {
    late_worker = std::this_thread::get_id();
    main_thread.invoke_or_drop(
        std::make_unique<Owing::Tracer>(late),
        [](std::unique_ptr<Owing::Tracer> owed) { owed->record->note("ran"); },
        [](std::unique_ptr<Owing::Tracer>& owed) { owed->record->note("dropped"); });
  });
  worker.join();
  EXPECT_EQ(late->events, std::vector<std::string>{"dropped"});
  EXPECT_EQ(late->died_on, late_worker);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(queued->events, std::vector<std::string>{"dropped"});
  EXPECT_EQ(late->events, std::vector<std::string>{"dropped"});
}

}  // namespace
}  // namespace kelvora::platform::gtk
