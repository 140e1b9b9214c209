// The Windows error numbers that the platform's facilities return (the
// registry's results) or leave as their last error (LastError() of the string
// modules). Both sides use Windows numbering: Windows passes the system's own
// codes through, POSIX maps its failures onto these. The code above the
// platform compares with them and passes them on unchanged.
#pragma once

#include <cstdint>

namespace kelm::platform {

constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorNotEnoughMemory = 8;
constexpr int32_t kErrorGenFailure = 31;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorModNotFound = 126;
constexpr int32_t kErrorBadPathname = 161;
constexpr int32_t kErrorBadExeFormat = 193;
constexpr int32_t kErrorMoreData = 234;
constexpr int32_t kErrorBadDb = 1009;
constexpr int32_t kErrorResourceDataNotFound = 1812;

}  // namespace kelm::platform
