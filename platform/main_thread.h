#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"

namespace kelvora::platform {

// Records the calling thread as the one that runs the event loop; the hand-off's
// maker calls it at start-up.
void record_main_thread() noexcept;

// Called first by whatever the event loop's thread alone may use. Off that thread it
// prints where it was called from and aborts, in every build but the packaged release
// build, where it returns at once (the debug, asan and end-to-end builds catch the
// mistake; users are not stopped by a check). Before a main thread is recorded there
// is nothing to compare with, and it passes.
void assert_main_thread(std::source_location caller = std::source_location::current()) noexcept;

// Hand-off to the thread that runs the event loop. Every window, web view, menu and
// tray operation goes through it when it starts on another thread.
class MainThread {
 public:
  using Task = std::move_only_function<void()>;

  static constexpr std::string_view kLoopEnded = "the event loop has ended";

  virtual ~MainThread() = default;

  virtual bool is_current() const noexcept = 0;
  // Runs `task` on the main thread: at once when called there, otherwise queued to
  // the event loop. Once the loop has ended, a task from another thread is
  // destroyed without running, on the calling thread or when the queue is closed.
  virtual void invoke(Task task) = 0;

  // Runs `task` on the main thread and waits for its result. On the main thread it
  // runs inline: the loop never waits for itself. Fails, instead of waiting forever,
  // when the loop ends before the task could run.
  template <class F>
  auto invoke_and_wait(F&& task) -> base::Result<std::invoke_result_t<F>>;

  // Runs `task(std::move(owed))` on the main thread, where `owed` is what someone is
  // waiting on (a callback, a responder). When the task is destroyed unrun because the
  // loop has ended, `dropped(owed)` runs instead, on the thread that destroys it, so
  // the waiting side always hears back once.
  template <class T, class F, class D>
  void invoke_or_drop(T owed, F task, D dropped);
};

namespace detail {

// Keeps what a task owes until the task takes it; if it never does, `dropped` gets it
// when the holder is destroyed.
template <class T, class D>
class Owed {
 public:
  Owed(T value, D dropped) : value_(std::move(value)), dropped_(std::move(dropped)) {}
  Owed(Owed&& other) noexcept
      : value_(std::exchange(other.value_, std::nullopt)), dropped_(std::move(other.dropped_)) {}
  Owed& operator=(Owed&&) = delete;
  Owed(const Owed&) = delete;
  Owed& operator=(const Owed&) = delete;
  ~Owed() {
    if (value_) dropped_(*value_);
  }

  T take() { return *std::exchange(value_, std::nullopt); }

 private:
  std::optional<T> value_;
  D dropped_;
};

// The meeting point of a waiting thread and the task it handed over. The task's
// side marks it done when it ran, or when it is destroyed unrun.
template <class R>
struct Rendezvous {
  using Slot = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<Slot> value;

  void finish(std::optional<Slot> result) {
    {
      std::lock_guard lock(mutex);
      if (finished) return;
      finished = true;
      value = std::move(result);
    }
    done.notify_all();
  }
};

}  // namespace detail

template <class F>
auto MainThread::invoke_and_wait(F&& task) -> base::Result<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  if (is_current()) {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(task)();
      return {};
    } else {
      return std::forward<F>(task)();
    }
  }
  auto meeting = std::make_shared<detail::Rendezvous<R>>();
  // `task` lives on this thread's stack until the wait below ends, and the wait ends
  // only after the hand-off ran it or dropped it.
  invoke_or_drop(
      meeting,
      [&task](std::shared_ptr<detail::Rendezvous<R>> waiting) {
        if constexpr (std::is_void_v<R>) {
          task();
          waiting->finish(std::monostate{});
        } else {
          waiting->finish(task());
        }
      },
      [](const std::shared_ptr<detail::Rendezvous<R>>& waiting) { waiting->finish(std::nullopt); });
  std::unique_lock lock(meeting->mutex);
  meeting->done.wait(lock, [&] { return meeting->finished; });
  if (!meeting->value) return base::fail(std::string(kLoopEnded));
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*meeting->value);
  }
}

template <class T, class F, class D>
void MainThread::invoke_or_drop(T owed, F task, D dropped) {
  invoke([task = std::move(task),
          owed = detail::Owed<T, D>(std::move(owed), std::move(dropped))]() mutable {
    std::move(task)(owed.take());
  });
}

}  // namespace kelvora::platform
