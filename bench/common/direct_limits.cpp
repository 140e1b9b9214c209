/*
 * Applies the age or count limit to an events database with plain SQL, over a connection opened
 * for one call, and fills such a database for the measurements. The entry points open the
 * transaction, CheckAndCommit picks the check by limitMode, and DeleteEvents removes what that
 * check selects. Failures come up as false or -1 to CheckAndCommit, which rolls back. A count kept
 * by the caller is adjusted before the commit and discarded when that fails.
 */
#include "direct_limits.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "references.h"
#include "workload.h"

namespace kelm::bench {
namespace {

constexpr int32_t kDay = 86400;

// With no events, min and max are null, and the fallbacks make one side or the other true for any
// id: all parameters are then strays. With ids 5 to 9, parameters of events 4 and 10 match.
const char kOutsideEventIds[] =
    "EventId < ifnull((select min(EventsId) from Events), 9223372036854775807) or "
    "EventId > ifnull((select max(EventsId) from Events), -9223372036854775807)";

int KeepNumber(void *data, int columns, char **values, char **) {
  if (columns > 0 && values[0]) *static_cast<int64_t *>(data) = std::stoll(values[0]);
  return 0;
}

// -1 stands for a failed statement as well as for a null or missing result, so it suits queries
// whose proper answer is not negative.
int64_t NumberOf(SqliteConnection &db, const std::string &sql) {
  int64_t value = -1;
  return db.Exec(sql.c_str(), KeepNumber, &value) ? value : -1;
}

// The events that `which` (a condition on Events) selects, inside the
// transaction; the events that went into *deleted.
bool DeleteEvents(SqliteConnection &db, const std::string &which, int64_t *deleted) {
  // The parameters go first, as they are found through their events; the condition then still
  // selects the same events. On failure the savepoint stays open, and the caller's ROLLBACK ends
  // it with the transaction.
  const std::string deletion =
      "SAVEPOINT limits; delete from Params where EventId in (select EventsId from Events where " + which +
      "); delete from Events where " + which + ";";
  if (!db.Exec(deletion.c_str())) return false;
  *deleted = NumberOf(db, "select changes();");
  // changes() speaks of the latest deletion, so it had to be read before this one, or strays would
  // be counted instead of events.
  const std::string strays = std::string("delete from Params where ") + kOutsideEventIds + "; RELEASE limits;";
  return *deleted >= 0 && db.Exec(strays.c_str());
}

// After the commit, when the check deleted.
bool Compact(SqliteConnection &db) {
  const int64_t freePages = NumberOf(db, "PRAGMA freelist_count;");
  const int64_t pages = NumberOf(db, "PRAGMA page_count;");
  // 250 free pages of 1,000 are enough (250 * 4 >= 1,000), 249 are not. VACUUM cannot run inside a
  // transaction, hence the place after COMMIT.
  if (freePages > 0 && pages > 0 && freePages * 4 >= pages) return db.Exec("VACUUM;");
  return true;
}

bool CheckAge(SqliteConnection &db, int32_t maxAgeDays, bool *deleted) {
  // 30 days give now - 2,592,000 seconds. The product is made in 64 bits; in 32 it would overflow
  // from 24,856 days on.
  const int64_t date = platform::CurrentTimeSeconds() - int64_t{maxAgeDays} * kDay;
  const int64_t due = NumberOf(db, "select exists(select 1 from Events where Date <= " +
                                       std::to_string(date) +
                                       ") or exists(select 1 from Params where " +
                                       kOutsideEventIds + ");");
  if (due <= 0) return due == 0;
  int64_t gone = 0;
  *deleted = true;
  return DeleteEvents(db, "Date <= " + std::to_string(date), &gone);
}

// The N - M oldest in the order (Date, EventsId), never the transaction's own
// (ids from firstOwnId on).
bool CheckCount(SqliteConnection &db, int32_t maxCount, int64_t firstOwnId, DirectCount *kept,
                bool *deleted) {
  int64_t n;
  if (kept && kept->events >= 0) {
    const int64_t added =
        NumberOf(db, "select count(*) from Events where EventsId > " + std::to_string(kept->maxId) + ";");
    n = added < 0 ? -1 : kept->events + added;
  } else {
    n = NumberOf(db, "select count(*) from Events;");
  }
  if (n < 0 || maxCount < 0) return false;
  int64_t gone = 0;
  if (n > maxCount) {
    *deleted = true;
    if (!DeleteEvents(db, "EventsId in (select EventsId from Events where EventsId < " +
                              std::to_string(firstOwnId) + " order by Date, EventsId limit " +
                              std::to_string(n - maxCount) + ")",
                      &gone))
      return false;
  }
  if (kept) {
    // gone can be less than n - maxCount, as the transaction's own events are spared: 50 stored
    // onto 10 with a limit of 10 give n = 60, but 10 are deleted and 50 stay.
    kept->events = n - gone;
    kept->maxId = NumberOf(db, "select ifnull(max(EventsId), 0) from Events;");
  }
  return true;
}

// The check inside the open transaction; then COMMIT and the compaction.
bool CheckAndCommit(SqliteConnection &db, const Retention &limit, int64_t firstOwnId, DirectCount *kept) {
  bool deleted = false;
  bool checked = true;
  if (limit.limitMode == 1) checked = CheckAge(db, limit.maxAgeDays, &deleted);
  if (limit.limitMode == 2) checked = CheckCount(db, limit.maxCount, firstOwnId, kept, &deleted);
  if (!checked || !db.Exec("COMMIT;")) {
    db.Exec("ROLLBACK;");
    // kept may already describe the state after the deletion; once that is rolled back, -1 makes
    // the next count check count afresh.
    if (kept) kept->events = -1;
    return false;
  }
  return !deleted || Compact(db);
}

}  // namespace

bool CheckLimitOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                             const Retention &limit, DirectCount *kept) {
  SqliteConnection db(api, path.u16string());
  // INT64_MAX as the first own id: nothing was stored here, so the oldest events qualify whatever
  // their id.
  return db.ok() && db.Exec("BEGIN IMMEDIATE;") && CheckAndCommit(db, limit, INT64_MAX, kept);
}

bool StoreAndCheckOwnConnection(const SqliteApi &api, const std::filesystem::path &path,
                                int32_t count, const Retention &limit, DirectCount *kept) {
  SqliteConnection db(api, path.u16string());
  if (!db.ok() || !db.Exec("BEGIN IMMEDIATE;")) return false;
  const int64_t date = platform::CurrentTimeSeconds();
  int64_t firstOwnId = INT64_MAX;
  for (int32_t i = 0; i < count; ++i) {
    if (!StoreEventAsText(api, db, date)) {
      db.Exec("ROLLBACK;");
      return false;
    }
    // The count limit keeps the transaction's own events: the first of them
    // is the highest id once it is stored (the library has it from the insert).
    if (i == 0 && limit.limitMode == 2) firstOwnId = NumberOf(db, "select max(EventsId) from Events;");
  }
  return CheckAndCommit(db, limit, firstOwnId, kept);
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
  // For count 3 the series is 0, 1, 2. Its 0 is there whatever the bound, so count has to be at
  // least 1.
  const std::string numbers = "with recursive n(i) as (select 0 union all select i + 1 from n "
                              "where i < " + std::to_string(count - 1) + ") ";
  // The highest id goes into a temporary table first, because the inserts move it: new ids start
  // at base + 1, and parameters are added to the events above base, leaving older ones alone.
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
