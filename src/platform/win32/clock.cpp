#include <windows.h>

#include <time.h>

#include "platform/clock.h"

namespace kelm::platform {

int64_t CurrentTimeSeconds() { return static_cast<int64_t>(_time64(nullptr)); }

uint64_t PerformanceCounter() {
  LARGE_INTEGER value{};
  QueryPerformanceCounter(&value);
  return static_cast<uint64_t>(value.QuadPart);
}

}  // namespace kelm::platform
