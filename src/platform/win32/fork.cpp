/*
 * Windows has no fork, so the generation stays 0 and mutexes are ignored.
 */
#include "platform/fork.h"

namespace kelm::platform {

uint32_t ForkGeneration() { return 0; }

void HoldAcrossForks(std::mutex &) {}

}  // namespace kelm::platform
