// Events as show reads them: the filter of the command line as SQL over the
// tables Events, Types and Params, and the rows put back together into
// events with their parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"

namespace kelmlog {

struct EventFilter {
  std::optional<int64_t> count;  // only the newest count events
  std::vector<int32_t> sources;  // any of these sources (all when empty)
  std::vector<int32_t> types;    // any of these event types (all when empty)
  std::optional<int64_t> since;  // Date at or after
  std::optional<int64_t> until;  // Date at or before
  std::optional<int64_t> afterId;  // EventsId above
};

struct EventRecord {
  int64_t id = 0;
  int64_t date = 0;  // seconds since 1970 UTC
  int32_t source = 0;
  int32_t type = 0;
  std::optional<int64_t> action;  // none when the event's type row is missing
  int64_t message = 0;
  std::vector<std::u16string> params;  // parameter k stands for insert k + 1
};

// One select, oldest event first (by Date, then EventsId), each event's
// parameters in their order, one row per parameter (or one without).
std::u16string EventsSql(const EventFilter &filter);

// Puts the rows of EventsSql back together.
std::vector<EventRecord> EventsFromRows(const std::vector<Row> &rows);

}  // namespace kelmlog
