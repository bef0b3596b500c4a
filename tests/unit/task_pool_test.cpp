#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvora::base {
namespace {

using namespace std::chrono_literals;

// A count that tests wait on. The timeout only turns a hang into a failure.
class Counter {
 public:
  // Notifies under the lock: a waiter may destroy the counter as soon as it sees the count.
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
  }
  int value() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A gate that tasks wait behind until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// `workers` tasks must all be running at once to get past the counter, which only
// happens with at least that many workers.
bool runs_at_once(TaskPool& pool, int workers) {
  Counter started;
  Counter finished;
  Gate gate;
  for (int i = 0; i < workers; ++i) {
    pool.submit([&] {
      started.add();
      gate.pass();
      finished.add();
    });
  }
  const bool all_started = started.wait_for(workers);
  gate.open();
  // Nothing of this frame may be touched by a task once we return.
  EXPECT_TRUE(finished.wait_for(workers));
  return all_started;
}

TEST(TaskPool, WorkerCountIsClampedAndEveryWorkerRuns) {
  struct Case {
    std::size_t requested;
    std::size_t expected;
  };
  for (const auto& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{10, 4}}) {
    TaskPool pool(c.requested);
    EXPECT_EQ(pool.worker_count(), c.expected) << c.requested;
    EXPECT_TRUE(runs_at_once(pool, static_cast<int>(c.expected))) << c.requested;
  }
  TaskPool defaults;
  EXPECT_EQ(defaults.worker_count(), 2u);
  EXPECT_TRUE(runs_at_once(defaults, 2));
}

TEST(TaskPool, RunsMoveOnlyTasksInSubmissionOrderPerWorker) {
  constexpr int kTasks = 2000;
  std::mutex mutex;
  std::map<std::thread::id, std::vector<int>> seen;
  {
    TaskPool pool(3);
    for (int i = 0; i < kTasks; ++i) {
      pool.submit([&, n = std::make_unique<int>(i)] {
        std::lock_guard lock(mutex);
        seen[std::this_thread::get_id()].push_back(*n);
      });
    }
  }
  std::size_t total = 0;
  for (const auto& [thread, order] : seen) {
    EXPECT_TRUE(std::ranges::is_sorted(order));
    total += order.size();
  }
  EXPECT_EQ(total, static_cast<std::size_t>(kTasks));
  EXPECT_LE(seen.size(), 3u);
}

TEST(TaskPool, SingleWorkerKeepsExactOrder) {
  std::vector<int> order;
  {
    TaskPool pool(1);
    for (int i = 0; i < 100; ++i) pool.submit([&order, i] { order.push_back(i); });
  }
  std::vector<int> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
}

TEST(TaskPool, DestructionRunsWhatWasQueuedAndWhatTasksSubmit) {
  std::atomic<int> ran{0};
  Gate gate;
  auto pool = std::make_unique<TaskPool>(2);
  // Both workers wait behind the gate while the rest piles up in the queue.
  for (int i = 0; i < 2; ++i) pool->submit([&] { gate.pass(); });
  for (int i = 0; i < 100; ++i) {
    pool->submit([&, p = pool.get()] {
      ++ran;
      if (ran.load() == 50) p->submit([&] { ++ran; });
    });
  }
  std::thread destroyer([&] { pool.reset(); });
  gate.open();
  destroyer.join();
  EXPECT_EQ(ran.load(), 101);
}

TEST(TaskPool, FinishRunsTheQueueAndLaterTasksAreDroppedUnrun) {
  std::atomic<int> ran{0};
  auto alive = std::make_shared<int>(0);
  TaskPool pool(2);
  for (int i = 0; i < 20; ++i) pool.submit([&] { ++ran; });
  pool.finish();
  EXPECT_EQ(ran.load(), 20);
  // Dropped at once: what the task owns is released on the submitting thread.
  pool.submit([&, alive] { ++ran; });
  EXPECT_EQ(alive.use_count(), 1);
  pool.finish();  // a second call does nothing
  EXPECT_EQ(ran.load(), 20);
}

TEST(TaskPool, ThrowingTaskIsReportedAndTheWorkerGoesOn) {
  testing::internal::CaptureStderr();
  Counter after;
  {
    TaskPool pool(1);
    pool.submit([] { throw std::runtime_error("disk on fire"); });
    pool.submit([] { throw 42; });
    pool.submit([&] { after.add(); });
    EXPECT_TRUE(after.wait_for(1));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "task pool: a task threw an exception: disk on fire\n"
            "task pool: a task threw a non-standard exception\n");
  EXPECT_EQ(after.value(), 1);
}

// One sequence: exact order, never two of its tasks at once, a throwing task does not
// stop it. Two sequences: each goes on while the other's task waits.
TEST(TaskSequence, OneAtATimeInOrderAndSequencesDoNotWaitForEachOther) {
  testing::internal::CaptureStderr();
  constexpr int kTasks = 500;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  Counter done;
  TaskPool pool(4);
  TaskSequence sequence(pool);
  for (int i = 0; i < kTasks; ++i) {
    sequence.submit([&, i] {
      const int now = ++running;
      most = std::max(most.load(), now);
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      --running;
      done.add();
      if (i == 10) throw std::runtime_error("one bad task");
    });
  }
  ASSERT_TRUE(done.wait_for(kTasks));
  std::vector<int> expected(kTasks);
  std::iota(expected.begin(), expected.end(), 0);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, expected);
  }
  EXPECT_EQ(most.load(), 1);

  Gate gate;
  Counter other;
  TaskSequence waiting(pool);
  TaskSequence opening(pool);
  waiting.submit([&] { gate.pass(); });
  waiting.submit([&] { other.add(); });
  opening.submit([&] { gate.open(); });
  EXPECT_TRUE(other.wait_for(1));
  pool.finish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "task pool: a task threw an exception: one bad task\n");
}

TEST(TaskPool, EmptyTaskIsIgnored) {
  Counter ran;
  TaskPool pool(1);
  pool.submit(TaskPool::Task{});
  pool.submit([&] { ran.add(); });
  EXPECT_TRUE(ran.wait_for(1));
}

}  // namespace
}  // namespace kelvora::base
