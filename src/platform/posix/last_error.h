// The POSIX build's "last error": a per-thread code in Windows numbering that
// the platform functions set when they fail, read through LastError().
#pragma once

#include <cstdint>

namespace kelm::platform {

constexpr int32_t kErrorNotEnoughMemory = 8;
constexpr int32_t kErrorModNotFound = 126;
constexpr int32_t kErrorBadExeFormat = 193;

void SetLastErrorCode(int32_t code);

// The Windows code closest to an errno value.
int32_t ErrorFromErrno(int err);

}  // namespace kelm::platform
