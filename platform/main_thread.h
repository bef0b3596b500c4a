#pragma once

#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace kelvora::platform {

// Hand-off to the thread that runs the event loop. Every window, web view, menu and
// tray operation goes through it when it starts on another thread.
class MainThread {
 public:
  virtual ~MainThread() = default;

  virtual bool is_current() const noexcept = 0;
  // Runs `task` on the main thread: at once when called there, otherwise queued to
  // the event loop.
  virtual void invoke(std::function<void()> task) = 0;

  // Runs `task` on the main thread and waits for its result. On the main thread it
  // runs inline: the loop never waits for itself.
  template <class F>
  std::invoke_result_t<F> invoke_and_wait(F&& task) {
    using R = std::invoke_result_t<F>;
    if (is_current()) return std::forward<F>(task)();
    std::promise<R> promise;
    std::future<R> future = promise.get_future();
    invoke([&promise, &task] {
      if constexpr (std::is_void_v<R>) {
        task();
        promise.set_value();
      } else {
        promise.set_value(task());
      }
    });
    return future.get();
  }
};

}  // namespace kelvora::platform
