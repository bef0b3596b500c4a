#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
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

std::string process_name() {
  char name[32] = {};
  const int fd = open("/proc/self/comm", O_RDONLY);
  const ssize_t n = fd != -1 ? read(fd, name, sizeof name - 1) : -1;
  if (fd != -1) close(fd);
  return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

// Runs in a death-test child, whose only thread is its main thread, so that closing
// descriptors cannot disturb the test runner and a renamed main thread shows as a
// renamed process.
[[noreturn]] void prepare_with_closed_descriptors() {
  close(0);
  close(1);
  const std::string name_before = process_name();
  prepare_process();
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  const bool ok = target_of(0) == "/dev/null" && target_of(1) == "/dev/null" &&
                  (fcntl(0, F_GETFL) & O_ACCMODE) == O_RDONLY &&
                  (fcntl(1, F_GETFL) & O_ACCMODE) == O_WRONLY && target_of(2) != "/dev/null" &&
                  action.sa_handler == SIG_IGN && !name_before.empty() &&
                  process_name() == name_before;
  std::_Exit(ok ? 0 : 3);
}

TEST(ProcessDeathTest, ReopensClosedStandardDescriptorsIgnoresSigpipeKeepsTheName) {
  EXPECT_EXIT(prepare_with_closed_descriptors(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelvora::shell
