// Event dates: shown in local time, and the WHEN of --since and --until.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelmlog {

// The current time in seconds since 1970 UTC, in 64 bits on every build.
int64_t Now();

// "2024-05-01 12:34:56" in local time ("@<seconds>" when the date cannot be
// shown).
std::string LocalTimeText(int64_t seconds);

// RFC 3339 in local time with its offset: "2024-05-01T12:34:56+02:00"; in
// UTC where the local time cannot be read or its offset is not one of whole
// minutes.
std::string LocalTimeIso(int64_t seconds);

// The same in UTC: "2024-05-01 10:34:56" and "2024-05-01T10:34:56Z". The
// ISO forms are empty for a date outside the years 0000 to 9999, which
// RFC 3339 cannot write.
std::string UtcTimeText(int64_t seconds);
std::string UtcTimeIso(int64_t seconds);

// Reads a WHEN, relative to now (seconds since 1970 UTC):
//   2024-05-01, 2024-05-01 12:34, 2024-05-01 12:34:56 (also with a T)  local time
//   12:34, 12:34:56                                                    today, local time
//   now, today, yesterday, tomorrow                                    (the days at midnight)
//   @1714560000                                                        seconds since 1970 UTC
//   -2h, +30m, 2h ago, 1h30m  (units s, m or min, h, d, w)             relative to now
// None when the text is none of these.
std::optional<int64_t> ParseWhen(const std::string &text, int64_t now);

}  // namespace kelmlog
