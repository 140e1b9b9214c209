#include <time.h>

#include "kelmlog/platform/local_time.h"

namespace kelm::platform {

// The runtime's 64-bit calls by name: its time_t is 32 bits wide here.
bool LocalTimeOf(int64_t seconds, std::tm *fields) {
  const __time64_t t = seconds;
  return _localtime64_s(fields, &t) == 0;
}

bool DateOfLocalTime(std::tm fields, int64_t *seconds) {
  const __time64_t t = _mktime64(&fields);
  if (t == -1) return false;
  *seconds = t;
  return true;
}

}  // namespace kelm::platform
