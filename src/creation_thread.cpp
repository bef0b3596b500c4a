/*
 * Runs the configuration routine on a dedicated thread and hands its result back through a Job on
 * the caller's stack. The caller joins the thread before reading the result, so the two need no
 * lock.
 */
#include "src/creation_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace kelvora::shell {
namespace {

struct Job {
  // Borrowed from the caller, which stays blocked in pthread_join while the thread uses it.
  const std::function<base::Result<ShellConfig>()>* routine;
  std::optional<base::Result<ShellConfig>> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // Linux allows 15 characters plus the NUL, and this name uses all 15.
  pthread_setname_np(pthread_self(), "generate-config");
  // An exception leaving a thread's start routine would terminate the process
  // (status 134); it is a failed routine like any other.
  try {
    job->result.emplace((*job->routine)());
  } catch (const std::exception& e) {
    job->result.emplace(base::fail(e.what()));
  } catch (...) {
    job->result.emplace(base::fail("an exception of an unknown type"));
  }
  return nullptr;
}

}  // namespace

ShellConfig create_on_creation_thread(const std::function<base::Result<ShellConfig>()>& routine) {
  Job job{&routine, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, kCreationStackBytes);
  // pthread calls return their error code instead of setting errno, hence strerror(rc) below.
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    (void)std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->has_value()) {
    const char* reason = job.result ? job.result->error().message.c_str() : "no result";
    (void)std::fprintf(stderr, "failed to create the generated configuration during creation: %s\n",
                       reason);
    (void)std::fflush(stderr);
    std::exit(101);
  }
  // The first * opens the optional, the second the Result; both were checked above.
  return std::move(**job.result);
}

}  // namespace kelvora::shell
