#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "src/run.h"

namespace kelvora::shell {

void prepare_process() {
  // A write to a closed pipe or socket reports EPIPE instead of ending the process.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A descriptor 0-2 left closed by the parent would be handed out again by the
  // next open() and receive writes meant for standard error.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == -1) std::abort();
    if (opened != fd) {
      if (dup2(opened, fd) == -1) std::abort();
      close(opened);
    }
  }
  // The main thread is deliberately left unnamed: on Linux its name is the process's
  // name, which ps, top and pgrep show.
}

}  // namespace kelvora::shell
