/*
 * Keeps one error code per thread, so a failure on one thread leaves the code another will read
 * untouched.
 */
#include "platform/posix/last_error.h"

#include <cerrno>

#include "platform/strings.h"

namespace kelm::platform {
namespace {
thread_local int32_t lastError = 0;
}  // namespace

void SetLastErrorCode(int32_t code) { lastError = code; }

int32_t LastError() { return lastError; }

int32_t ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    // Unlisted values end here, 0 included: ErrorFromErrno(0) gives kErrorInvalidParameter, not
    // success.
    default:
      return kErrorInvalidParameter;
  }
}

}  // namespace kelm::platform
