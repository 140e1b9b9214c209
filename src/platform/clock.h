// Time.
#pragma once

#include <cstdint>

namespace kelm::platform {

// Calendar time in whole seconds since 1970-01-01 00:00 UTC.
int64_t CurrentTimeSeconds();

// The high-resolution performance counter (QueryPerformanceCounter; on POSIX
// CLOCK_MONOTONIC in nanoseconds).
uint64_t PerformanceCounter();

}  // namespace kelm::platform
