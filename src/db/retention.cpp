#include "db/retention.h"

#include <string>

#include "platform/clock.h"

namespace kelm {
namespace {

constexpr size_t kStatementChars = 256;
constexpr WChar kDeleteOrphanParams[] =
    u"delete from Params where EventId NOT IN(select EventsId from Events);";

int32_t CountRow(int32_t, WChar **, void *data) {
  ++*static_cast<int32_t *>(data);
  return 0;
}

// Walks the events in date order up to the K-th and keeps its date. K is
// wide: N - M of two 32-bit counts does not fit 32 bits for a very negative
// limit, and must stay beyond N so that such a limit deletes nothing.
struct CutOffWalk {
  int64_t k;
  int64_t counter;
  int32_t cutOff;
};

int32_t FindCutOff(int32_t columns, WChar **values, void *data) {
  auto *walk = static_cast<CutOffWalk *>(data);
  if (walk->counter < walk->k - 1) {
    ++walk->counter;
    return 0;
  }
  walk->cutOff = columns > 4 ? ParseDecimal(values[4]) : 0;
  return 1;  // stop: the statement then reports failure, which is expected
}

int32_t FirstColumnAsNumber(int32_t columns, WChar **values, void *data) {
  if (columns > 0) *static_cast<int32_t *>(data) = ParseDecimal(values[0]);
  return 0;
}

int32_t PragmaNumber(EvtDatabase *db, const WChar *pragma) {
  int32_t value = -1;
  if (!ExecuteStatement(db, pragma, FirstColumnAsNumber, &value)) return -1;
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
void CompactAfterLimit(EvtDatabase *db) {
  if (TakesNamedVacuum(db)) {
    VacuumDatabase(db);
    return;
  }
  const int32_t freePages = PragmaNumber(db, u"PRAGMA freelist_count;");
  const int32_t pages = PragmaNumber(db, u"PRAGMA page_count;");
  if (freePages > 0 && pages > 0 && static_cast<int64_t>(freePages) * 4 >= pages)
    ExecuteStatement(db, u"VACUUM;", nullptr, nullptr);
}

int32_t RollbackAndFail(EvtDatabase *db) {
  EndTransaction(db, 0);
  return 0;
}

}  // namespace

int32_t CheckLimits(EvtDatabase *db, const RetentionSettings &s) {
  if (s.limitMode == 2) return ApplyCountLimit(db, s.maxCount);
  if (s.limitMode == 1) return ApplyAgeLimit(db, s.maxAgeDays);
  return 1;
}

int32_t CountRows(EvtDatabase *db, const WChar *table) {
  WChar sql[128];
  WFormat(sql, 128, u"select * from %s;", table);
  int32_t count = 0;
  if (!ExecuteStatement(db, sql, CountRow, &count)) return -1;
  return count;
}

int32_t ApplyCountLimit(EvtDatabase *db, int32_t maxCount) {
  const int32_t n = CountRows(db, u"Events");
  if (n == -1) return 0;
  if (n <= maxCount) return 1;
  CutOffWalk walk{static_cast<int64_t>(n) - maxCount, 0, 0};
  ExecuteStatement(db, u"select * from Events order by 5;", FindCutOff, &walk);
  if (walk.cutOff == 0) return 0;
  return DeleteEventsUpTo(db, walk.cutOff);
}

int32_t ApplyAgeLimit(EvtDatabase *db, int32_t maxAgeDays) {
  // 32-bit arithmetic, as the stored dates are.
  const uint32_t now = static_cast<uint32_t>(platform::CurrentTimeSeconds());
  const int32_t date = static_cast<int32_t>(now - static_cast<uint32_t>(maxAgeDays) * 86400u);
  return DeleteEventsUpTo(db, date);
}

int32_t DeleteEventsUpTo(EvtDatabase *db, int32_t date) {
  if (!BeginTransaction(db)) return 0;
  WChar sql[kStatementChars];
  WFormat(sql, kStatementChars, u"delete from Events where Date <= %d;", date);
  if (!ExecuteStatement(db, sql, nullptr, nullptr)) return RollbackAndFail(db);
  if (!ExecuteStatement(db, kDeleteOrphanParams, nullptr, nullptr)) return RollbackAndFail(db);
  if (!EndTransaction(db, 1)) return 0;
  CompactAfterLimit(db);
  return 1;
}

int32_t RemoveEvents(EvtDatabase *db, const WChar *idList) {
  if (!BeginTransaction(db)) return 0;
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
  return EndTransaction(db, 1);
}

int32_t VacuumDatabase(EvtDatabase *db) {
  if (TakesNamedVacuum(db))
    return ExecuteStatement(db, u"VACUUM[Events]", nullptr, nullptr) &&
                   ExecuteStatement(db, u"VACUUM[Params]", nullptr, nullptr)
               ? 1
               : 0;
  return ExecuteStatement(db, u"VACUUM;", nullptr, nullptr);
}

}  // namespace kelm
