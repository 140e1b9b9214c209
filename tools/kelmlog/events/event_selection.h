// Events as show reads them: the filter of the command line as SQL over the
// tables Events, Types and Params, read in pages of a bounded size, each
// page's parameters fetched by the ids of the page in the same call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelmlog/events/event_types.h"
#include "kelmlog/host/row_reader.h"

namespace kelmlog {

struct EventFilter {
  std::optional<int64_t> count;  // only the newest count events
  std::vector<int32_t> sources;  // any of these sources (all when empty)
  std::vector<int32_t> types;    // any of these event types (all when empty)
  std::optional<SeverityRange> priority;  // types of these syslog severities
  std::vector<int64_t> messages; // any of these message numbers (all when empty)
  std::optional<int64_t> since;  // Date at or after
  std::optional<int64_t> until;  // Date at or before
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

// The place of an event in show's order: by Date, then EventsId.
struct EventKey {
  int64_t date = 0;
  int64_t id = 0;
};

// The filter's conditions on Events, joined by "and"; "1" for none.
std::string FilterConditions(const EventFilter &filter);
// Whether an event passes the filter (the count aside).
bool PassesFilter(const EventFilter &filter, const EventRecord &event);

// Events at or after from, and at or before to, in show's order.
std::string KeyRange(const std::optional<EventKey> &from, const std::optional<EventKey> &to);
// The filter's conditions within KeyRange(from, to): a date bound of the
// filter that the key range already implies is left out, so that the index
// on Date is searched from the page's key rather than from the user's bound
// (which would walk again, for every page, the events of the pages before).
std::string PageConditions(const EventFilter &filter, const std::optional<EventKey> &from,
                           const std::optional<EventKey> &to);

// Statements that select the events of Events that match conditions, in
// the order given ("Date, EventsId", "EventsId desc", ...), at most limit of
// them, with their actions and (withParams) their parameters: the rows that
// PageEvents puts back together. The parameters are looked up by the ids of
// the page, which an index on Params(EventId) serves.
std::u16string PageSql(const std::string &conditions, const std::string &order, size_t limit, bool withParams);

// The events of PageSql's rows, in the order of the page.
std::vector<EventRecord> PageEvents(const std::vector<Row> &rows);

// The selected events, one row per parameter (or one without), in show's
// order, read as they come: with a limit, one page of that many events
// (whose parameters an index on Params(EventId) finds by id); without, the
// whole selection in one statement, for a file without those indexes,
// where each page would walk the whole table.
std::u16string JoinedSql(const std::string &conditions, bool newestFirst, std::optional<size_t> limit = std::nullopt);
// The same rows for the newest `count` events of the selection, in one
// statement (for a count that one page holds).
std::u16string NewestJoinedSql(const std::string &conditions, size_t count, bool newestFirst);

// Puts JoinedSql's rows back together as they come: Add returns an event
// once the rows of the next one begin, Finish the last one; none meanwhile.
// An event returned stays valid until the next call: the two events being
// put together, and their parameters' text, are kept from event to event.
class EventAssembler {
 public:
  const EventRecord *Add(const RowValues &row);
  const EventRecord *Add(const Row &row);
  const EventRecord *Finish();

 private:
  // Ends the current event: its parameters are those added to it.
  const EventRecord *Close();

  EventRecord events_[2];
  size_t current_ = 0;  // the one being put together
  bool open_ = false;
  size_t params_ = 0;  // parameters of the current event so far
};

}  // namespace kelmlog
