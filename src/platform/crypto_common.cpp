#include "platform/crypto.h"

#include <cstring>

namespace kelm::platform {

// A plain memset followed by a barrier that tells the compiler the memory
// is read: the stores cannot be dropped as dead.
void EraseSecret(void *data, size_t size) {
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace kelm::platform
