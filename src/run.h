#pragma once

namespace kelvora::shell {

// Makes the process safe to run in: SIGPIPE ignored, descriptors 0 to 2 open,
// the calling thread named "main".
void prepare_process();

// The run procedure: assembles the application, creates the configuration on its
// creation thread, builds the application and runs its event loop. Returns the
// event loop's exit status.
int run();

}  // namespace kelvora::shell
