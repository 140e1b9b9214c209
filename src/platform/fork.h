// Processes made by fork (POSIX): a child has only the thread that called
// fork, so whatever another thread of the parent was doing or held is not
// there. Windows has no fork: the count stays 0.
#pragma once

#include <cstdint>

namespace kelm::platform {

// How many forks this process came out of: 0 in a process that was started,
// and one more in each child. An object that remembers the count at its
// making knows whether it belongs to another process (its threads are not
// here).
uint32_t ForkGeneration();

}  // namespace kelm::platform
