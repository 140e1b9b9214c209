// Local time for the programs: dates in 64-bit seconds since 1970 UTC to the
// fields of the local time and back, past 2038 on every build (the 32-bit
// Windows runtime's own time_t ends there).
#pragma once

#include <cstdint>
#include <ctime>

namespace kelm::platform {

// The local time of a date; false when the runtime cannot give it.
bool LocalTimeOf(int64_t seconds, std::tm *fields);

// The date of a local time (fields out of range are carried, tm_isdst -1
// lets the zone decide); false when it has none.
bool DateOfLocalTime(std::tm fields, int64_t *seconds);

}  // namespace kelm::platform
