#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/run.h"

namespace kelvora::shell {
namespace {

std::string target_of(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  char target[256] = {};
  const ssize_t n = readlink(path, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Runs in a death-test child so that closing descriptors and renaming the thread
// cannot disturb the test runner itself.
[[noreturn]] void prepare_with_closed_descriptors() {
  close(0);
  close(1);
  prepare_process();
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  const bool ok = target_of(0) == "/dev/null" && target_of(1) == "/dev/null" &&
                  (fcntl(0, F_GETFL) & O_ACCMODE) == O_RDONLY &&
                  (fcntl(1, F_GETFL) & O_ACCMODE) == O_WRONLY && target_of(2) != "/dev/null" &&
                  action.sa_handler == SIG_IGN && std::strcmp(name, "main") == 0;
  std::_Exit(ok ? 0 : 3);
}

TEST(ProcessDeathTest, ReopensClosedStandardDescriptorsAndIgnoresSigpipe) {
  EXPECT_EXIT(prepare_with_closed_descriptors(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvora::shell
