// getrandom: the kernel's generator, which blocks only until it is seeded.
#include <sys/random.h>

#include <cerrno>

#include "kelmlog/platform/random_bytes.h"

namespace kelm::platform {

bool RandomBytes(void *data, size_t size) {
  auto *at = static_cast<unsigned char *>(data);
  while (size > 0) {
    const ssize_t n = getrandom(at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kelm::platform
