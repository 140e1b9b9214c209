// The POSIX build's "last error": a per-thread code in Windows numbering that
// the platform functions set when they fail, read through LastError().
#pragma once

#include <cstdint>

#include "platform/error_codes.h"

namespace kelm::platform {

void SetLastErrorCode(int32_t code);

// The Windows code closest to an errno value.
int32_t ErrorFromErrno(int err);

}  // namespace kelm::platform
