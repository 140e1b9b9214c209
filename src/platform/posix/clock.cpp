/*
 * Reads wall-clock time in whole seconds and a monotonic counter in nanoseconds, where 2 s and 5
 * ns give 2000000005.
 */
#include <time.h>

#include "platform/clock.h"

namespace kelm::platform {

static_assert(sizeof(time_t) >= 8, "dates past 2038 need a 64-bit time_t");

int64_t SystemTimeSeconds() { return static_cast<int64_t>(time(nullptr)); }

uint64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace kelm::platform
