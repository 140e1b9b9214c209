#include "db/retention.h"

#include <string>

#include "db/schema.h"
#include "platform/clock.h"

namespace kelm {
namespace {

constexpr size_t kStatementChars = 256;
constexpr size_t kLongStatementChars = 512;  // the statements with kOutsideEventIds

// The parameters whose event id lies outside the ids of the events present
// (all of them when there are no events): those that a removal left behind
// at either end, or that were written for an event that never was. Two
// searches of the parameters' index.
constexpr WChar kOutsideEventIds[] =
    u"EventId < ifnull((select min(EventsId) from Events), 9223372036854775807) or "
    u"EventId > ifnull((select max(EventsId) from Events), -9223372036854775807)";

// The first column of the statement's last row as a number; -1 when the
// statement fails.
int32_t NumberOf(EvtDatabase *db, const WChar *sql) {
  int32_t value = -1;
  if (!ExecuteStatement(db, sql, KeepFirstColumnAsNumber, &value)) return -1;
  return value;
}

// "3.40.1" into {3, 40}: the major and minor numbers of the engine.
int32_t ReadMajorMinor(int32_t columns, WChar **values, void *data) {
  auto *parts = static_cast<int32_t *>(data);
  const WChar *v = columns > 0 ? values[0] : nullptr;
  for (int i = 0; i < 2 && v; ++i) {
    parts[i] = ParseDecimal(v);
    v = WFindChar(v, u'.');
    if (v) ++v;
  }
  return 0;
}

// Whether this engine reads a name after VACUUM as a table name and ignores
// it; releases from 3.15.0 on read it as a schema name and reject it. Asked
// once per binding; a failed question is asked again next time.
bool TakesNamedVacuum(EvtDatabase *db) {
  if (db->vacuumForm == VacuumForm::Unknown) {
    int32_t parts[2] = {0, 0};
    if (!ExecuteStatement(db, u"select sqlite_version();", ReadMajorMinor, parts)) return false;
    const bool older = parts[0] < 3 || (parts[0] == 3 && parts[1] < 15);
    db->vacuumForm = older ? VacuumForm::Named : VacuumForm::Plain;
  }
  return db->vacuumForm == VacuumForm::Named;
}

// After a limit deletion: the named form where the engine takes it; else a
// plain VACUUM once a quarter of the file's pages are free, so the file stays
// within a third above its live size without being rewritten at every write.
// Compaction only returns free pages: its failure leaves the deletion intact
// and is not a failure of the limit.
void CompactAfterLimit(EvtDatabase *db) {
  if (TakesNamedVacuum(db)) {
    static_cast<void>(VacuumDatabase(db));
    return;
  }
  const int32_t freePages = NumberOf(db, u"PRAGMA freelist_count;");
  const int32_t pages = NumberOf(db, u"PRAGMA page_count;");
  if (freePages > 0 && pages > 0 && static_cast<int64_t>(freePages) * 4 >= pages)
    static_cast<void>(ExecuteStatement(db, u"VACUUM;", nullptr, nullptr));
}

bool RollbackAndFail(EvtDatabase *db) {
  RollBackTransaction(db);
  return false;
}

// Deletes the events that `which` (a condition on Events) selects, in one
// transaction, then compacts the file. Their parameters go by the ids of the
// events that go (the file's trigger then finds none left), and the stray
// ones with them.
bool DeleteEvents(EvtDatabase *db, const WChar *which) {
  WChar params[kLongStatementChars], events[kLongStatementChars], strays[kLongStatementChars];
  if (WFormat(params, kLongStatementChars,
              u"delete from Params where EventId in (select EventsId from Events where %s);",
              which) < 0 ||
      WFormat(events, kLongStatementChars, u"delete from Events where %s;", which) < 0)
    return false;
  WFormat(strays, kLongStatementChars, u"delete from Params where %s;", kOutsideEventIds);
  if (!BeginTransaction(db)) return false;
  for (const WChar *sql : {params, events, strays})
    if (!ExecuteStatement(db, sql, nullptr, nullptr)) return RollbackAndFail(db);
  if (!EndTransaction(db, true)) return false;
  CompactAfterLimit(db);
  return true;
}

}  // namespace

bool CheckLimits(EvtDatabase *db, const RetentionSettings &s, int64_t firstOwnId) {
  if (s.limitMode == 2) return ApplyCountLimit(db, s.maxCount, firstOwnId);
  if (s.limitMode == 1) return ApplyAgeLimit(db, s.maxAgeDays);
  return true;
}

int32_t CountRows(EvtDatabase *db, const WChar *table) {
  WChar sql[128];
  WFormat(sql, 128, u"select count(*) from %s;", table);
  return NumberOf(db, sql);
}

// K = N - M events go, the oldest first: by date, and among equal dates the
// one stored first (the lower id), so exactly K go and the newest M stay.
// One walk along the index of the dates, which holds (Date, EventsId). A
// negative limit keeps fewer than no events, which cannot be: nothing is
// deleted and the check fails.
bool ApplyCountLimit(EvtDatabase *db, int32_t maxCount, int64_t firstOwnId) {
  const int32_t n = CountRows(db, u"Events");
  if (n == -1) return false;
  if (n <= maxCount) return true;
  if (maxCount < 0) return false;
  WChar older[kStatementChars], oldest[kStatementChars];
  if (firstOwnId == kNoOwnEvents)
    WCopy(older, kStatementChars, u"1");
  else
    WFormat(older, kStatementChars, u"EventsId < %lld", firstOwnId);
  if (WFormat(oldest, kStatementChars,
              u"EventsId in (select EventsId from Events where %s order by Date, EventsId limit %d)",
              older, n - maxCount) < 0)
    return false;
  return DeleteEvents(db, oldest);
}

// Nothing is written, no transaction begun, when nothing is old enough.
bool ApplyAgeLimit(EvtDatabase *db, int32_t maxAgeDays) {
  const int64_t date = platform::CurrentTimeSeconds() - int64_t{maxAgeDays} * 86400;
  // Anything to do: an event dated up to the cut-off, or stray parameters.
  // Searches of the two indexes only.
  WChar probe[kLongStatementChars];
  WFormat(probe, kLongStatementChars,
          u"select exists(select 1 from Events where Date <= %lld) or "
          u"exists(select 1 from Params where %s);",
          date, kOutsideEventIds);
  const int32_t due = NumberOf(db, probe);
  if (due == -1) return false;
  if (due == 0) return true;
  return DeleteEventsUpTo(db, date);
}

bool DeleteEventsUpTo(EvtDatabase *db, int64_t date) {
  WChar upTo[kStatementChars];
  WFormat(upTo, kStatementChars, u"Date <= %lld", date);
  return DeleteEvents(db, upTo);
}

bool RemoveEvents(EvtDatabase *db, const WChar *idList) {
  if (!BeginTransaction(db)) return false;
  const WChar *from = idList;
  for (const WChar *semi = WFindChar(from, u';'); semi; semi = WFindChar(from, u';')) {
    // The id is read up to its ";" (the reading stops there); an id that does
    // not fit in 32 bits names no event and deletes nothing.
    int32_t id = 0;
    if (ParseDecimalInRange(std::u16string(from, semi).c_str(), &id)) {
      WChar sql[kStatementChars];
      WFormat(sql, kStatementChars, u"delete from Events where EventsId = %d;", id);
      if (!ExecuteStatement(db, sql, nullptr, nullptr)) return RollbackAndFail(db);
    }
    from = semi + 1;
  }
  if (!ExecuteStatement(db, kDeleteOrphanParams, nullptr, nullptr)) return RollbackAndFail(db);
  return EndTransaction(db, true);
}

bool VacuumDatabase(EvtDatabase *db) {
  if (TakesNamedVacuum(db))
    return ExecuteStatement(db, u"VACUUM[Events]", nullptr, nullptr) &&
           ExecuteStatement(db, u"VACUUM[Params]", nullptr, nullptr);
  return ExecuteStatement(db, u"VACUUM;", nullptr, nullptr);
}

}  // namespace kelm
