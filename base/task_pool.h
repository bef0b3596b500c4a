#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvora::base {

// A fixed set of worker threads for work that must not run on the main thread.
// Tasks start in submission order from one shared queue, so each worker runs its
// tasks in submission order. Finishing (or destroying) the pool runs everything
// already queued (including tasks those tasks submit) and joins every worker.
class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  static constexpr std::size_t kDefaultWorkers = 2;
  static constexpr std::size_t kMaxWorkers = 4;

  // The worker count is clamped to 1..kMaxWorkers.
  explicit TaskPool(std::size_t workers = kDefaultWorkers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // A task that throws is reported with one line on standard error; the worker goes on.
  // Once the pool has finished, a submitted task is destroyed without running.
  void submit(Task task);
  // Runs what is queued and joins the workers; later calls do nothing. Not from a task.
  void finish();
  std::size_t worker_count() const noexcept { return workers_.size(); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  bool finished_ = false;
  std::vector<std::thread> workers_;
};

// Tasks that must run one at a time and in the order they were submitted, on a
// pool's workers: each starts once the one before it has finished, on whichever
// worker is free, and between two of them the pool runs its other work. Destroying
// the sequence does not cancel what it has queued. A task that throws is reported as
// the pool reports it, and the sequence goes on.
class TaskSequence {
 public:
  explicit TaskSequence(TaskPool& pool);
  TaskSequence(const TaskSequence&) = delete;
  TaskSequence& operator=(const TaskSequence&) = delete;

  void submit(TaskPool::Task task);

 private:
  struct State {
    std::mutex mutex;
    std::deque<TaskPool::Task> queue;
    bool scheduled = false;  // a step is on the pool, or running
  };
  static void step(TaskPool& pool, const std::shared_ptr<State>& state);

  TaskPool& pool_;
  std::shared_ptr<State> state_;
};

}  // namespace kelvora::base
