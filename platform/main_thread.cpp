/*
 * Records the id of the event loop's thread in one atomic and, in builds that define
 * KELVORA_CHECK_THREADS, aborts the process when a guarded function runs on another thread.
 */
#include "platform/main_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelvora::platform {

namespace {

// Default-constructed (no thread) until the event loop's thread is recorded.
std::atomic<std::thread::id> g_main_id;

}  // namespace

void record_main_thread() noexcept { g_main_id.store(std::this_thread::get_id()); }

void assert_main_thread(std::source_location caller) noexcept {
#ifdef KELVORA_CHECK_THREADS
  const std::thread::id main_id = g_main_id.load(std::memory_order_relaxed);
  // A default id means nothing is recorded yet, so calls made before record_main_thread pass on
  // every thread.
  if (main_id == std::thread::id() || main_id == std::this_thread::get_id()) return;
  (void)std::fprintf(
      stderr, "kelvora: %s (%s:%u) runs on the main thread only; called on another thread\n",
      caller.function_name(), caller.file_name(), static_cast<unsigned>(caller.line()));
  std::abort();
#else
  (void)caller;
#endif
}

}  // namespace kelvora::platform
