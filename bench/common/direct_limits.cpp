#include "direct_limits.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "references.h"
#include "workload.h"

namespace kelm::bench {
namespace {

constexpr int32_t kDay = 86400;

const char kOutsideEventIds[] =
    "EventId < ifnull((select min(EventsId) from Events), 9223372036854775807) or "
    "EventId > ifnull((select max(EventsId) from Events), -9223372036854775807)";

int KeepNumber(void *data, int columns, char **values, char **) {
  if (columns > 0 && values[0]) *static_cast<int64_t *>(data) = std::stoll(values[0]);
  return 0;
}

int64_t NumberOf(SqliteConnection &db, const std::string &sql) {
  int64_t value = -1;
  return db.Exec(sql.c_str(), KeepNumber, &value) ? value : -1;
}

// The events that `which` (a condition on Events) selects.
bool DeleteEvents(SqliteConnection &db, const std::string &which) {
  const std::string deletion =
      "BEGIN IMMEDIATE; delete from Params where EventId in (select EventsId from Events where " + which +
      "); delete from Events where " + which + "; delete from Params where " + kOutsideEventIds + "; COMMIT;";
  if (!db.Exec(deletion.c_str())) return false;
  const int64_t freePages = NumberOf(db, "PRAGMA freelist_count;");
  const int64_t pages = NumberOf(db, "PRAGMA page_count;");
  if (freePages > 0 && pages > 0 && freePages * 4 >= pages) return db.Exec("VACUUM;");
  return true;
}

bool CheckAge(SqliteConnection &db, int32_t maxAgeDays) {
  const int64_t date = platform::CurrentTimeSeconds() - int64_t{maxAgeDays} * kDay;
  const int64_t due = NumberOf(db, "select exists(select 1 from Events where Date <= " +
                                       std::to_string(date) +
                                       ") or exists(select 1 from Params where " +
                                       kOutsideEventIds + ");");
  if (due < 0) return false;
  return due == 0 || DeleteEvents(db, "Date <= " + std::to_string(date));
}

// The N - M oldest in the order (Date, EventsId).
bool CheckCount(SqliteConnection &db, int32_t maxCount) {
  const int64_t n = NumberOf(db, "select count(*) from Events;");
  if (n < 0 || maxCount < 0) return false;
  if (n <= maxCount) return true;
  return DeleteEvents(db, "EventsId in (select EventsId from Events order by Date, EventsId limit " +
                              std::to_string(n - maxCount) + ")");
}

}  // namespace

bool CheckLimitDirect(SqliteConnection &db, const Retention &limit) {
  if (limit.limitMode == 1) return CheckAge(db, limit.maxAgeDays);
  if (limit.limitMode == 2) return CheckCount(db, limit.maxCount);
  return true;
}

bool CheckLimitOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                             const Retention &limit) {
  SqliteConnection db(api, path.u16string());
  return db.ok() && CheckLimitDirect(db, limit);
}

bool StoreAndCheckOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                                int32_t count, const Retention &limit) {
  SqliteConnection db(api, path.u16string());
  return db.ok() && StoreEventsCommitted(api, db, count) && CheckLimitDirect(db, limit);
}

bool FillEvents(const SqliteApi &api, const std::filesystem::path &path, int32_t count,
                int32_t firstDate) {
  SqliteConnection db(api, path.u16string());
  if (!db.ok()) return false;
  char type[160];
  std::snprintf(type, sizeof type,
                "insert into Types (SourceId, Name) select %d, %d where not exists "
                "(select 1 from Types where SourceId = %d and Name = %d);",
                kSource, kAction, kSource, kAction);
  const std::string numbers = "with recursive n(i) as (select 0 union all select i + 1 from n "
                              "where i < " + std::to_string(count - 1) + ") ";
  const std::string first = "(select ifnull(max(EventsId), 0) from Events)";
  const std::string sql =
      std::string("BEGIN;") + type + "create temp table base as select " + first + " as id;" +
      numbers + "insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg) select " +
      "(select id from base) + i + 1, " + std::to_string(kSource) +
      ", (select TypeId from Types where SourceId = " + std::to_string(kSource) +
      " and Name = " + std::to_string(kAction) + "), " + std::to_string(kEventType) + ", " +
      std::to_string(firstDate) + " + i, " + std::to_string(kMessageId) + " from n;" +
      "insert into Params (EventId, SortNumber, Value) select e.EventsId, s.n, case s.n when 0 then '" +
      kInsertFileUtf8 + "' when 1 then '" + kInsertArchiveUtf8 + "' else '" +
      std::to_string(kInsertBytes) +
      "' end from Events e, (select 0 as n union all select 1 union all select 2) s "
      "where e.EventsId > (select id from base) order by e.EventsId, s.n;"
      "drop table base; COMMIT;";
  return db.Exec(sql.c_str());
}

}  // namespace kelm::bench
