/*
 * Converts through localtime_r and mktime. DateOfLocalTime takes its fields by value because
 * mktime rewrites them, which leaves the caller's copy unchanged.
 */
#include <time.h>

#include "kelmlog/platform/local_time.h"

namespace kelm::platform {

bool LocalTimeOf(int64_t seconds, std::tm *fields) {
  const time_t t = static_cast<time_t>(seconds);
  return localtime_r(&t, fields) != nullptr;
}

bool DateOfLocalTime(std::tm fields, int64_t *seconds) {
  const time_t t = mktime(&fields);
  if (t == static_cast<time_t>(-1)) return false;
  *seconds = static_cast<int64_t>(t);
  return true;
}

}  // namespace kelm::platform
