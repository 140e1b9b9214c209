// BCryptGenRandom with the system's preferred generator.
#include <windows.h>

#include <bcrypt.h>

#include "kelmlog/platform/random_bytes.h"

namespace kelm::platform {

bool RandomBytes(void *data, size_t size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

}  // namespace kelm::platform
