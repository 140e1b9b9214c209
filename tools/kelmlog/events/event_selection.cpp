/*
 * Turns an event filter and key bounds into SQL, and turns the rows that come back into event
 * records. PageSql puts events and parameters in separate rows marked by a kind letter, which
 * PageEvents joins by id; the joined statements repeat the event's columns on each parameter row,
 * and EventAssembler starts a new event where the id changes. Both shapes share their first seven
 * columns, so ReadEvent serves either. The select lists, the column enums and the row order depend
 * on each other and must change together.
 */
#include "kelmlog/events/event_selection.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "common/text.h"

namespace kelmlog {
namespace {

// Only numbers of the command line go into the text, as decimal numbers.
template <class T>
std::string InList(const char *column, const std::vector<T> &values) {
  // The types 1 and 3 give "Type in (1, 3)". Callers add the condition only for a non-empty list,
  // as an empty one means no restriction.
  std::string sql = std::string(column) + " in (";
  for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + std::to_string(values[i]);
  return sql + ")";
}

std::string Joined(const std::vector<std::string> &conditions) {
  std::string sql;
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " and " : "") + conditions[i];
  // "1" holds for every row, so the result fits after "where" or beside "and" without a special
  // case.
  return sql.empty() ? "1" : sql;
}

// The two statements' rows carry their kind in the first column.
constexpr char16_t kEventRow = u'e';
constexpr char16_t kParamRow = u'p';

template <class T>
bool Contains(const std::vector<T> &values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::string FilterConditions(const EventFilter &filter) {
  std::vector<std::string> conditions;
  if (!filter.sources.empty()) conditions.push_back(InList("SourceId", filter.sources));
  if (!filter.types.empty()) conditions.push_back(InList("Type", filter.types));
  // Narrows the types further rather than replacing them: type 1 with priority 0 to 3 selects
  // nothing, as that priority needs types from 3 up.
  if (filter.priority) conditions.push_back(TypeCondition(*filter.priority));
  if (!filter.messages.empty()) conditions.push_back(InList("Msg", filter.messages));
  if (filter.since) conditions.push_back("Date >= " + std::to_string(*filter.since));
  if (filter.until) conditions.push_back("Date <= " + std::to_string(*filter.until));
  return Joined(conditions);
}

// Must agree with FilterConditions test by test: the follower queries by id alone and applies the
// filter here instead of in SQL.
bool PassesFilter(const EventFilter &filter, const EventRecord &event) {
  return (filter.sources.empty() || Contains(filter.sources, event.source)) &&
         (filter.types.empty() || Contains(filter.types, event.type)) &&
         (!filter.priority || filter.priority->Holds(event.type)) &&
         (filter.messages.empty() || Contains(filter.messages, event.message)) &&
         (!filter.since || event.date >= *filter.since) && (!filter.until || event.date <= *filter.until);
}

// Written so that an index on Events(Date), which holds (Date, EventsId),
// serves the range: the Date bound alone narrows the walk.
std::string KeyRange(const std::optional<EventKey> &from, const std::optional<EventKey> &to) {
  std::vector<std::string> conditions;
  if (from) {
    const std::string d = std::to_string(from->date);
    // The key (100, 7) gives "Date >= 100 and (Date > 100 or EventsId >= 7)": event 3 of date 101
    // is in, event 3 of date 100 is not.
    conditions.push_back("Date >= " + d + " and (Date > " + d + " or EventsId >= " + std::to_string(from->id) + ")");
  }
  if (to) {
    const std::string d = std::to_string(to->date);
    conditions.push_back("Date <= " + d + " and (Date < " + d + " or EventsId <= " + std::to_string(to->id) + ")");
  }
  return Joined(conditions);
}

std::string PageConditions(const EventFilter &filter, const std::optional<EventKey> &from,
                           const std::optional<EventKey> &to) {
  EventFilter rest = filter;
  // With since 50 and a key dated 80 the bound goes; with a key dated 40 it stays, being the
  // tighter one.
  if (from && rest.since && from->date >= *rest.since) rest.since.reset();
  if (to && rest.until && to->date <= *rest.until) rest.until.reset();
  return FilterConditions(rest) + " and " + KeyRange(from, to);
}

std::u16string PageSql(const std::string &conditions, const std::string &order, size_t limit, bool withParams) {
  // Used twice, for the events and again for the ids of their parameters. An order that leaves
  // ties could cut the two at different events, so it should end in EventsId.
  const std::string page =
      "from Events where " + conditions + " order by " + order + " limit " + std::to_string(limit);
  // The limit applies before the join, and the outer order is stated again because a join promises
  // none. The left join keeps events without a type row.
  std::string sql = "select 'e', e.EventsId, e.Date, e.SourceId, e.Type, t.Name, e.Msg from (select EventsId, Date, "
                    "SourceId, TypeId, Type, Msg " +
                    page + ") e left join Types t on t.TypeId = e.TypeId order by " + order + ";";
  if (withParams)
    sql += " select 'p', EventId, SortNumber, Value from Params where EventId in (select EventsId " + page +
           ") order by EventId, SortNumber, ParamId;";
  return kelm::Utf8ToUtf16(sql);
}

namespace {

// Column 0 holds the kind letter, so kEventColumns is 7, the number of columns an event row needs.
enum EventColumn { kId = 1, kDate, kSource, kType, kAction, kMessage, kEventColumns };

// The event's own columns, of a Row or of RowValues.
template <class Values>
void ReadEvent(const Values &row, EventRecord &event) {
  event.id = AsNumber(row[kId]);
  event.date = AsNumber(row[kDate]);
  event.source = static_cast<int32_t>(AsNumber(row[kSource]));
  event.type = static_cast<int32_t>(AsNumber(row[kType]));
  // EventAssembler reuses its records, so the action of an earlier event would otherwise remain
  // when this one has none.
  event.action.reset();
  if (row[kAction]) event.action = AsNumber(row[kAction]);
  event.message = AsNumber(row[kMessage]);
}

EventRecord EventOfRow(const Row &row) {
  EventRecord event;
  ReadEvent(row, event);
  return event;
}

}  // namespace

namespace {

// JoinedSql's statement: the events of `selection` (conditions, then any
// order and limit), with their parameters, in show's order.
std::u16string JoinedRowsSql(const std::string &selection, bool newestFirst) {
  // The final order keeps the rows of one event together, which EventAssembler relies on, and puts
  // its parameters in sequence.
  return kelm::Utf8ToUtf16(
      "select 'e', e.EventsId, e.Date, e.SourceId, e.Type, t.Name, e.Msg, p.SortNumber, p.Value from (select "
      "EventsId, Date, SourceId, TypeId, Type, Msg from Events where " +
      selection + ") e left join Types t on t.TypeId = e.TypeId left join Params p on p.EventId = e.EventsId"
      " order by " + (newestFirst ? "e.Date desc, e.EventsId desc" : "e.Date, e.EventsId") +
      ", p.SortNumber, p.ParamId;");
}

}  // namespace

std::u16string JoinedSql(const std::string &conditions, bool newestFirst, std::optional<size_t> limit) {
  const std::string order = newestFirst ? "Date desc, EventsId desc" : "Date, EventsId";
  // Sits inside the subselect, so it counts events and not joined rows: a limit of 2 with three
  // parameters each gives 6 rows.
  const std::string page = limit ? " order by " + order + " limit " + std::to_string(*limit) : "";
  return JoinedRowsSql(conditions + page, newestFirst);
}

std::u16string NewestJoinedSql(const std::string &conditions, size_t count, bool newestFirst) {
  // Picks newest first whatever the display order: a count of 2 from dates 10, 20 and 30 keeps 20
  // and 30, then shown either way round.
  return JoinedRowsSql(conditions + " order by Date desc, EventsId desc limit " + std::to_string(count), newestFirst);
}

const EventRecord *EventAssembler::Add(const RowValues &row) {
  enum JoinedColumn { kSortNumber = kEventColumns, kValue, kJoinedColumns };
  if (row.columns < kJoinedColumns) return nullptr;
  const EventRecord *finished = nullptr;
  const int64_t id = AsNumber(row[kId]);
  if (!open_ || events_[current_].id != id) {
    if (open_) {
      // Close needs the old params_ and current_, so it comes before both change. Switching slots
      // leaves the finished record intact while the next one is read.
      finished = Close();
      current_ ^= 1;
    }
    open_ = true;
    params_ = 0;
    ReadEvent(row, events_[current_]);
  }
  // A row without a parameter (the left join found none) has no sort
  // number; a parameter whose value is SQL NULL reads as empty text.
  if (row[kSortNumber]) {
    std::vector<std::u16string> &params = events_[current_].params;
    const char16_t *value = row[kValue] ? row[kValue] : u"";
    // The slot may still hold strings of an earlier event; they are overwritten in place to reuse
    // their buffers, and params_ counts those that belong to this one.
    if (params_ < params.size())
      params[params_].assign(value);
    else
      params.emplace_back(value);
    ++params_;
  }
  return finished;
}

const EventRecord *EventAssembler::Add(const Row &row) {
  std::vector<const char16_t *> values;
  for (const auto &value : row) values.push_back(value ? value->c_str() : nullptr);
  return Add(RowValues{values.size(), values.data()});
}

const EventRecord *EventAssembler::Close() {
  EventRecord &event = events_[current_];
  // Cuts off leftovers: a slot that held five parameters and now received two keeps two.
  event.params.resize(params_);
  return &event;
}

const EventRecord *EventAssembler::Finish() {
  if (!open_) return nullptr;
  // A second Finish returns null, and a later Add starts a fresh event in this same slot.
  open_ = false;
  return Close();
}

std::vector<EventRecord> PageEvents(const std::vector<Row> &rows) {
  enum ParamColumn { kEventId = 1, kSortNumber, kValue, kParamColumns };
  std::vector<EventRecord> events;
  std::map<int64_t, size_t> byId;
  for (const Row &row : rows) {
    if (row.empty() || !row[0] || row[0]->size() != 1) continue;
    if ((*row[0])[0] == kEventRow && row.size() >= kEventColumns) {
      EventRecord event = EventOfRow(row);
      // An index rather than a pointer, since the vector may move its records as it grows.
      byId[event.id] = events.size();
      events.push_back(std::move(event));
    } else if ((*row[0])[0] == kParamRow && row.size() >= kParamColumns) {
      // A parameter whose value is SQL NULL reads as empty text.
      const auto at = byId.find(AsNumber(row[kEventId]));
      // Event rows must come before their parameter rows; a parameter whose id is not on the page
      // is dropped.
      if (at != byId.end()) events[at->second].params.push_back(row[kValue].value_or(std::u16string()));
    }
  }
  return events;
}

}  // namespace kelmlog
