#include <windows.h>

#include "platform/clock.h"

namespace kelm::platform {
namespace {

// The system time counts 100 ns intervals from 1601-01-01 UTC.
constexpr int64_t kIntervalsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

// From the system time directly, in 64 bits: the 32-bit C runtime's time_t
// is 32 bits wide (it ends in 2038), and its _time64 takes microseconds per
// call under Wine, as much as all the rest of a queued write.
int64_t SystemTimeSeconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const int64_t intervals = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                                                 now.dwLowDateTime);
  return intervals / kIntervalsPerSecond - kSecondsFrom1601To1970;
}

uint64_t PerformanceCounter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return static_cast<uint64_t>(value.QuadPart);
}

}  // namespace kelm::platform
