/*
 * Reads wall-clock seconds since 1970 and a monotonic nanosecond count, which setting the system
 * time does not move.
 */
#include <time.h>

#include "platform/clock.h"

namespace kelm::platform {

int64_t CurrentTimeSeconds() { return static_cast<int64_t>(time(nullptr)); }

uint64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace kelm::platform
