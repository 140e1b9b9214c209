// Time.
#pragma once

#include <cstdint>

namespace kelm::platform {

// Calendar time in whole seconds since 1970-01-01 00:00 UTC, in 64 bits on
// every build: the system's clock, or the time a test has set.
int64_t CurrentTimeSeconds();

// The system's clock itself (each platform's side).
int64_t SystemTimeSeconds();

// Test side: from now on CurrentTimeSeconds answers `seconds` until the
// clock is given back with ReleaseClock. The library itself never sets it.
void SetClock(int64_t seconds);
void ReleaseClock();

// The high-resolution performance counter (QueryPerformanceCounter; on POSIX
// CLOCK_MONOTONIC in nanoseconds).
uint64_t PerformanceCounter();

}  // namespace kelm::platform
