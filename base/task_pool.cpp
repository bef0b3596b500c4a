#include "base/task_pool.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace kelvora::base {
namespace {

void run_guarded(TaskPool::Task& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "task pool: a task threw an exception: %s\n", e.what());
  } catch (...) {
    (void)std::fprintf(stderr, "task pool: a task threw a non-standard exception\n");
  }
}

}  // namespace

TaskPool::TaskPool(std::size_t workers) {
  const std::size_t count = std::clamp<std::size_t>(workers, 1, kMaxWorkers);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this, i] {
      // Named for ps and debuggers; the main thread keeps the process's own name.
      const std::string name = "kelvora-task-" + std::to_string(i);
      pthread_setname_np(pthread_self(), name.c_str());
      work();
    });
  }
}

TaskPool::~TaskPool() { finish(); }

void TaskPool::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
}

void TaskPool::submit(Task task) {
  if (!task) return;  // an empty callable has nothing to run, and calling it is undefined
  {
    std::lock_guard lock(mutex_);
    // A task that a running task submits while the pool finishes still runs: its
    // own worker is still looping.
    if (finished_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing is left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_guarded(task);
  }
}

TaskSequence::TaskSequence(TaskPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

void TaskSequence::submit(TaskPool::Task task) {
  if (!task) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    if (state_->scheduled) return;
    state_->scheduled = true;
  }
  pool_.submit([&pool = pool_, state = state_] { step(pool, state); });
}

// Runs the first queued task; a step for the next is queued on the pool only after
// it, so the sequence never holds a worker between its tasks.
void TaskSequence::step(TaskPool& pool, const std::shared_ptr<State>& state) {
  TaskPool::Task task;
  {
    std::lock_guard lock(state->mutex);
    task = std::move(state->queue.front());
    state->queue.pop_front();
  }
  run_guarded(task);
  {
    std::lock_guard lock(state->mutex);
    if (state->queue.empty()) {
      state->scheduled = false;
      return;
    }
  }
  pool.submit([&pool, state] { step(pool, state); });
}

}  // namespace kelvora::base
