#pragma once

#include <functional>

#include "base/error.h"
#include "src/shell_config.h"

namespace kelvora::shell {

inline constexpr std::size_t kCreationStackBytes = 8 * 1024 * 1024;

// Runs `routine` on a thread of its own with an 8 MiB stack and waits for it. A
// thread that cannot be started is fatal (abort); a routine that fails, by returning
// an error or by throwing, writes one line to standard error and the process exits
// with status 101.
ShellConfig create_on_creation_thread(const std::function<base::Result<ShellConfig>()>& routine);

}  // namespace kelvora::shell
