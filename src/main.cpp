#include <cstdlib>

#include "src/run.h"

int main() {
  kelvora::shell::prepare_process();
  // The event loop's status is the process's; exit() skips unwinding the toolkit.
  std::exit(kelvora::shell::run());
}
