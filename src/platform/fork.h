// Processes made by fork (POSIX): a child has only the thread that called
// fork, so whatever another thread of the parent was doing or held is not
// there. Windows has no fork: the count stays 0.
#pragma once

#include <cstdint>
#include <mutex>

namespace kelm::platform {

// How many forks this process came out of: 0 in a process that was started,
// and one more in each child. An object that remembers the count at its
// making knows whether it belongs to another process (its threads are not
// here).
uint32_t ForkGeneration();

// Takes the mutex before every fork of this process and gives it up after,
// in the parent and in the child, so that a child never finds it held by a
// thread it does not have. For mutexes that live as long as the process; a
// few at most. Windows: nothing to do.
void HoldAcrossForks(std::mutex &mutex);

}  // namespace kelm::platform
