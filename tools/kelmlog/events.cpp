/*
 * Turns an event filter into one SQL select and folds the resulting rows back into events.
 * EventsSql takes its where clause from Conditions. EventsFromRows relies on the column order and
 * sorting of that select, so the two must change together.
 */
#include "events.h"

#include <string>

#include "common/text.h"

namespace kelmlog {
namespace {

// Only numbers of the command line go into the text, as decimal numbers.
template <class T>
std::string InList(const char *column, const std::vector<T> &values) {
  // Conditions calls this only for lists that hold values, so the parentheses are never empty.
  std::string sql = std::string(column) + " in (";
  for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + std::to_string(values[i]);
  return sql + ")";
}

std::string Conditions(const EventFilter &filter) {
  std::vector<std::string> conditions;
  if (!filter.sources.empty()) conditions.push_back(InList("SourceId", filter.sources));
  if (!filter.types.empty()) conditions.push_back(InList("Type", filter.types));
  if (filter.since) conditions.push_back("Date >= " + std::to_string(*filter.since));
  if (filter.until) conditions.push_back("Date <= " + std::to_string(*filter.until));
  if (filter.afterId) conditions.push_back("EventsId > " + std::to_string(*filter.afterId));
  std::string sql;
  // Without conditions the text stays empty and the select has no where clause.
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " and " : " where ") + conditions[i];
  return sql;
}

}  // namespace

std::u16string EventsSql(const EventFilter &filter) {
  std::string events = "select EventsId, Date, SourceId, TypeId, Type, Msg from Events" + Conditions(filter);
  // The limit sits in the inner select, before the join with Params multiplies rows, so it counts
  // events: with count 2, two events of three parameters each give six rows. Newest first picks
  // them; the outer order restores oldest first. A negative count becomes 0.
  if (filter.count)
    events += " order by Date desc, EventsId desc limit " + std::to_string(*filter.count < 0 ? 0 : *filter.count);
  const std::string sql =
      "select e.EventsId, e.Date, e.SourceId, e.Type, t.Name, e.Msg, p.SortNumber, p.Value from (" + events +
      ") e left join Types t on t.TypeId = e.TypeId"
      " left join Params p on p.EventId = e.EventsId"
      " order by e.Date, e.EventsId, p.SortNumber, p.ParamId;";
  return kelm::Utf8ToUtf16(sql);
}

std::vector<EventRecord> EventsFromRows(const std::vector<Row> &rows) {
  enum Column { kId, kDate, kSource, kType, kAction, kMessage, kSortNumber, kValue, kColumns };
  std::vector<EventRecord> events;
  for (const Row &row : rows) {
    if (row.size() < kColumns) continue;
    const int64_t id = AsNumber(row[kId]);
    // The sorting keeps an event's rows adjacent, so comparing with the last event is enough: ids
    // 7, 7, 8 give two events.
    if (events.empty() || events.back().id != id) {
      EventRecord event;
      event.id = id;
      event.date = AsNumber(row[kDate]);
      event.source = static_cast<int32_t>(AsNumber(row[kSource]));
      event.type = static_cast<int32_t>(AsNumber(row[kType]));
      if (row[kAction]) event.action = AsNumber(row[kAction]);
      event.message = AsNumber(row[kMessage]);
      events.push_back(std::move(event));
    }
    // A row without a parameter (the left join found none) has no sort
    // number; a parameter whose value is SQL NULL reads as empty text.
    if (row[kSortNumber]) events.back().params.push_back(row[kValue].value_or(std::u16string()));
  }
  return events;
}

}  // namespace kelmlog
