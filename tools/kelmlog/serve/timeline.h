// The timeline of /api/timeline: events counted per interval (a minute, an
// hour or a day, the shortest that keeps the buckets few) and type, and per
// source, from counts by date, type and source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelmlog/catalog/message_catalog.h"

namespace kelmlog {

// A timeline has at most about this many buckets of its interval.
constexpr int64_t kTimelineBuckets = 200;

struct TimelineRange {
  int64_t from = 0;
  int64_t to = 0;
  const char *interval = "minute";
  int64_t step = 60;  // seconds of the interval
};

// Events of one type and source counted at a date (a bucket's start, or
// any date within it).
struct TimelineCount {
  int64_t date = 0;
  int32_t type = 0;
  int32_t source = 0;
  int64_t n = 0;
};

// The range from..to (to at least from) with its interval.
TimelineRange TimelineRangeOf(int64_t from, int64_t to);

// The start of the bucket of step seconds that holds date (UTC).
int64_t BucketStart(int64_t date, int64_t step);

// The answer: every bucket of the range with its counts by type name
// (information, warning, error, other), and the count of each source.
std::string TimelineJson(const TimelineRange &range, const std::vector<TimelineCount> &counts,
                         MessageCatalog &catalog);

}  // namespace kelmlog
