#include <cstdlib>

#include "src/run.h"

int main(int argc, char** argv) {
  kelvora::shell::prepare_process();
  kelvora::shell::RunOptions options;
  // Addresses to open, as the desktop entry's %u passes them.
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  // The event loop's status is the process's; exit() skips unwinding the toolkit.
  std::exit(kelvora::shell::run(options));
}
