#include "db/retention.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/chain.h"
#include "db/database_files.h"
#include "db/kept_counts.h"
#include "db/schema.h"
#include "platform/clock.h"
#include "platform/file_start.h"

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
// and is not a failure of the limit. A compaction rewrites the file, header
// and all, so the count kept for it is given up.
void CompactAfterLimit(EvtDatabase *db) {
  if (TakesNamedVacuum(db)) {
    ForgetKeptCount(db->fileAtEntry.identity, db->fileAtEntry.created);
    static_cast<void>(VacuumDatabase(db));
    return;
  }
  const int32_t freePages = NumberOf(db, u"PRAGMA freelist_count;");
  const int32_t pages = NumberOf(db, u"PRAGMA page_count;");
  if (freePages > 0 && pages > 0 && static_cast<int64_t>(freePages) * 4 >= pages) {
    ForgetKeptCount(db->fileAtEntry.identity, db->fileAtEntry.created);
    static_cast<void>(ExecuteStatement(db, u"VACUUM;", nullptr, nullptr));
  }
}

bool RollbackAndFail(EvtDatabase *db) {
  RollBackTransaction(db);
  return false;
}

enum class DeletionResult { kDeleted, kFailed, kTransactionLost };

LimitCheck Outcome(DeletionResult r) {
  if (r == DeletionResult::kDeleted) return LimitCheck::kPassed;
  return r == DeletionResult::kFailed ? LimitCheck::kFailed : LimitCheck::kTransactionLost;
}

// The cut-off of the age limit: now less the days, in 64 bits.
int64_t AgeCutOff(int32_t maxAgeDays) {
  return platform::CurrentTimeSeconds() - int64_t{maxAgeDays} * 86400;
}

// Anything to do for the age limit: an event dated up to the cut-off, or
// stray parameters; 1 or 0, -1 when the probe fails. Searches of the two
// indexes only.
int32_t AgeLimitDue(EvtDatabase *db, int64_t date) {
  WChar probe[kLongStatementChars];
  WFormat(probe, kLongStatementChars,
          u"select exists(select 1 from Events where Date <= %lld) or "
          u"exists(select 1 from Params where %s);",
          date, kOutsideEventIds);
  return NumberOf(db, probe);
}

bool Savepoint(EvtDatabase *db, const WChar *verb) {
  WChar sql[kStatementChars];
  WFormat(sql, kStatementChars, u"%s limits;", verb);
  return ExecuteStatement(db, sql, nullptr, nullptr);
}

// Deletes the events that `which` (a condition on Events) selects, inside
// the caller's transaction, as one savepoint: a failed step undoes the
// deletion alone, and what the transaction stored before it stays. Their
// parameters go by the ids of the events that go (the file's trigger then
// finds none left), and the stray ones with them. *deleted: the events that
// went. The chain records which went by which rule. The file is compacted
// after the commit.
DeletionResult DeleteEventsWithin(EvtDatabase *db, const WChar *which, const char *rule, int32_t *deleted) {
  WChar params[kLongStatementChars], events[kLongStatementChars], strays[kLongStatementChars];
  if (WFormat(params, kLongStatementChars,
              u"delete from Params where EventId in (select EventsId from Events where %s);",
              which) < 0 ||
      WFormat(events, kLongStatementChars, u"delete from Events where %s; select changes();", which) < 0)
    return DeletionResult::kFailed;
  WFormat(strays, kLongStatementChars, u"delete from Params where %s;", kOutsideEventIds);
  if (!Savepoint(db, u"SAVEPOINT")) return DeletionResult::kFailed;
  *deleted = -1;
  std::vector<int64_t> ids;
  bool done = SelectEventIds(db, which, ids) && ExecuteStatement(db, params, nullptr, nullptr) &&
              ExecuteStatement(db, events, KeepFirstColumnAsNumber, deleted) && *deleted >= 0 &&
              ExecuteStatement(db, strays, nullptr, nullptr) && RecordRemoval(db, rule, ids);
  if (!done) {
    db->chain.known = false;  // a record of the chain may go with the savepoint
    // The engine may have ended the whole transaction itself (an I/O error,
    // no memory): the savepoint is then gone with it.
    if (!Savepoint(db, u"ROLLBACK TO")) return DeletionResult::kTransactionLost;
    static_cast<void>(Savepoint(db, u"RELEASE"));
    return DeletionResult::kFailed;
  }
  if (!Savepoint(db, u"RELEASE")) return DeletionResult::kFailed;
  db->limitTransaction.deleted = true;
  db->limitTransaction.deletedEvents += *deleted;
  return DeletionResult::kDeleted;
}

// --- the count kept between checks -----------------------------------------

constexpr size_t kHeaderStart = 28;  // up to and with the change counter
constexpr char kHeaderMagic[] = "SQLite format 3";  // with its terminator: 16 bytes

// The change counter of the file's header (bytes 24 to 27, big-endian),
// which every commit of a write to the file moves on by one: read from the
// file the connection has open, under the write lock of the transaction. A
// file in the write-ahead log's form (bytes 18 and 19 at 2) is not counted
// by it and gives none.
bool ReadChangeCounter(EvtDatabase *db, uint32_t *counter) {
  unsigned char h[kHeaderStart];
  if (!platform::ReadStartOfOpenFile(db->path, db->fileAtEntry.identity, h, sizeof h) ||
      std::memcmp(h, kHeaderMagic, sizeof kHeaderMagic) != 0 || h[18] != 1 || h[19] != 1)
    return false;
  *counter = static_cast<uint32_t>(h[24]) << 24 | static_cast<uint32_t>(h[25]) << 16 |
             static_cast<uint32_t>(h[26]) << 8 | h[27];
  return true;
}

// The kept count holds when this transaction began on the file it was kept
// for, at the change counter its commit left: nobody else wrote since.
bool KeptCountHolds(const EvtDatabase *db) {
  const LimitTransaction &t = db->limitTransaction;
  const FileAtEntry &found = db->fileAtEntry;
  return t.begun && t.hasKept && t.counterRead && t.kept.changeCounter == t.counterAtBegin &&
         t.kept.size == found.size && t.kept.modified == found.modified;
}

// The events present now: the kept count and the rows stored since (ids
// above the highest one kept, as a new row's id is above every id present)
// less those this transaction deleted, or all of them counted.
int64_t EventsNow(EvtDatabase *db) {
  if (!KeptCountHolds(db)) return CountRows(db, u"Events");
  const LimitTransaction &t = db->limitTransaction;
  WChar sql[kStatementChars];
  WFormat(sql, kStatementChars, u"select count(*) from Events where EventsId > %d;", t.kept.maxId);
  const int32_t added = NumberOf(db, sql);
  return added < 0 ? -1 : t.kept.events + added - t.deletedEvents;
}

// Notes the count the check leaves, for the commit to keep.
void LeaveCount(EvtDatabase *db, int64_t events) {
  LimitTransaction &t = db->limitTransaction;
  if (!t.begun || !t.counterRead) return;
  int32_t maxId = 0;
  WChar text[kSchemaValueChars] = {};
  if (!ExecuteStatement(db, u"select ifnull(max(EventsId), 0) from Events;", KeepFirstColumn, text) ||
      !ParseDecimalInRange(text, &maxId))
    return;
  t.left = {true, events, maxId, db->fileAtEntry.identity, db->fileAtEntry.created, 0, 0, 0};
  t.leavesCount = true;
}

// The count limit inside the caller's transaction.
LimitCheck CountLimitWithin(EvtDatabase *db, int32_t maxCount, int64_t firstOwnId) {
  const int64_t n = EventsNow(db);
  if (n == -1) return LimitCheck::kFailed;
  if (n <= maxCount) {
    LeaveCount(db, n);
    return LimitCheck::kPassed;
  }
  if (maxCount < 0) return LimitCheck::kFailed;
  WChar older[kStatementChars], oldest[kStatementChars];
  if (firstOwnId == kNoOwnEvents)
    WCopy(older, kStatementChars, u"1");
  else
    WFormat(older, kStatementChars, u"EventsId < %lld", firstOwnId);
  if (WFormat(oldest, kStatementChars,
              u"EventsId in (select EventsId from Events where %s order by Date, EventsId limit %lld)",
              older, n - maxCount) < 0)
    return LimitCheck::kFailed;
  int32_t deleted = 0;
  const DeletionResult r = DeleteEventsWithin(db, oldest, "count", &deleted);
  if (r != DeletionResult::kDeleted) return Outcome(r);
  LeaveCount(db, n - deleted);
  return LimitCheck::kPassed;
}

// The age limit inside the caller's transaction: nothing is written when
// nothing is old enough.
LimitCheck AgeLimitWithin(EvtDatabase *db, int32_t maxAgeDays) {
  const int64_t date = AgeCutOff(maxAgeDays);
  const int32_t due = AgeLimitDue(db, date);
  if (due == -1) return LimitCheck::kFailed;
  if (due == 0) return LimitCheck::kPassed;
  WChar upTo[kStatementChars];
  WFormat(upTo, kStatementChars, u"Date <= %lld", date);
  int32_t deleted = 0;
  return Outcome(DeleteEventsWithin(db, upTo, "age", &deleted));
}

// What the transaction begins with: under the count limit (or with a count
// kept), the change counter, read once the transaction holds the file (from
// then on nobody else can commit until it ends).
void NoteBegin(EvtDatabase *db, const RetentionSettings &s) {
  LimitTransaction &t = db->limitTransaction;
  t.begun = true;
  t.hasKept = FindKeptCount(db->fileAtEntry.identity, db->fileAtEntry.created, &t.kept);
  // Only the count limit needs a count; a kept one is carried on by any
  // write of the library.
  if (s.limitMode == 2 || t.hasKept)
    t.counterRead = ReadChangeCounter(db, &t.counterAtBegin);
}

}  // namespace

bool CheckLimits(EvtDatabase *db, const RetentionSettings &s, int64_t firstOwnId) {
  if (s.limitMode == 2) return ApplyCountLimit(db, s.maxCount, firstOwnId);
  if (s.limitMode == 1) return ApplyAgeLimit(db, s.maxAgeDays);
  return true;
}

bool BeginLimitedTransaction(EvtDatabase *db, const RetentionSettings &s) {
  db->limitTransaction = LimitTransaction{};
  if (!BeginTransaction(db)) return false;
  NoteBegin(db, s);
  return true;
}

LimitCheck CheckLimitsBeforeCommit(EvtDatabase *db, const RetentionSettings &s, int64_t firstOwnId) {
  if (s.limitMode == 2) return CountLimitWithin(db, s.maxCount, firstOwnId);
  if (s.limitMode == 1) return AgeLimitWithin(db, s.maxAgeDays);
  return LimitCheck::kPassed;
}

// The commit moves the change counter on by one when the transaction
// changed the file (it stored events, or its check deleted some), and the
// count is kept for that value; a transaction that changed nothing, or only
// stray parameters, leaves a value that the next check does not find, and
// that check counts (the counter is never taken as moved when it was not).
// A transaction without a count check carries on a count that held when it
// began. When nothing is left, whatever was kept is given up.
bool CommitLimitedTransaction(EvtDatabase *db, bool storedEvents) {
  if (!db->limitTransaction.leavesCount && KeptCountHolds(db)) {
    const int64_t events = EventsNow(db);
    if (events >= 0) LeaveCount(db, events);
  }
  LimitTransaction t = db->limitTransaction;
  db->limitTransaction = LimitTransaction{};
  ForgetKeptCount(db->fileAtEntry.identity, db->fileAtEntry.created);
  // The transaction's events go into the chain with it, or it does not commit.
  if (!FlushEventRun(db)) return false;
  SealIfDue(db);
  if (!EndTransaction(db, 1)) return false;
  if (t.leavesCount) {
    // The file as the commit left it (another writer coming in meanwhile
    // only makes the next check count).
    const FileAtEntry now = LookAtDatabaseFile(db->path);
    t.left.changeCounter = t.counterAtBegin + (storedEvents || t.deletedEvents > 0 ? 1u : 0u);
    t.left.size = now.size;
    t.left.modified = now.modified;
    if (now.identity == t.left.identity && now.created == t.left.created) KeepCount(t.left);
  }
  if (t.deleted) CompactAfterLimit(db);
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
// deleted and the check fails. A check with nothing to delete only reads:
// it begins as a reading transaction (which a foreign writer does not stop)
// and becomes a writing one only to delete; when the file's write lock is
// not to be had at once, it checks again in a transaction that waits for it
// with the busy time-out.
bool ApplyCountLimit(EvtDatabase *db, int32_t maxCount, int64_t firstOwnId) {
  const RetentionSettings byCount{2, maxCount, 0};
  db->limitTransaction = LimitTransaction{};
  if (ExecuteStatement(db, u"BEGIN;", nullptr, nullptr)) {
    // The first read takes the file's shared lock for the transaction.
    if (!ExecuteStatement(db, u"select 1 from Events limit 1;", nullptr, nullptr)) {
      RollBackTransaction(db);
      return false;
    }
    NoteBegin(db, byCount);
    const LimitCheck reading = CountLimitWithin(db, maxCount, firstOwnId);
    if (reading == LimitCheck::kPassed) return CommitLimitedTransaction(db, false);
    RollBackTransaction(db);
    if (reading == LimitCheck::kFailed && !MetBusyDatabase(db)) return false;
  }
  if (!BeginLimitedTransaction(db, byCount)) return false;
  const LimitCheck checked = CountLimitWithin(db, maxCount, firstOwnId);
  if (checked == LimitCheck::kTransactionLost) return false;
  return CommitLimitedTransaction(db, false) && checked == LimitCheck::kPassed;
}

// Nothing is written, no transaction begun, when nothing is old enough.
bool ApplyAgeLimit(EvtDatabase *db, int32_t maxAgeDays) {
  const int64_t date = AgeCutOff(maxAgeDays);
  const int32_t due = AgeLimitDue(db, date);
  if (due == -1) return false;
  if (due == 0) return true;
  return DeleteEventsUpTo(db, date);
}

bool DeleteEventsUpTo(EvtDatabase *db, int64_t date) {
  WChar upTo[kStatementChars];
  WFormat(upTo, kStatementChars, u"Date <= %lld", date);
  if (!BeginLimitedTransaction(db, RetentionSettings{})) return false;
  int32_t deleted = 0;
  const DeletionResult r = DeleteEventsWithin(db, upTo, "age", &deleted);
  if (r == DeletionResult::kTransactionLost) return false;
  if (r == DeletionResult::kFailed) return RollbackAndFail(db);
  return CommitLimitedTransaction(db, false);
}

bool RemoveEvents(EvtDatabase *db, const WChar *idList) {
  if (!BeginTransaction(db)) return false;
  std::vector<int64_t> removed;
  const WChar *from = idList;
  for (const WChar *semi = WFindChar(from, u';'); semi; semi = WFindChar(from, u';')) {
    // The id is read up to its ";" (the reading stops there); an id that does
    // not fit in 32 bits names no event and deletes nothing.
    int32_t id = 0;
    if (ParseDecimalInRange(std::u16string(from, semi).c_str(), &id)) {
      WChar sql[kStatementChars];
      WFormat(sql, kStatementChars, u"delete from Events where EventsId = %d; select changes();", id);
      int32_t changed = 0;
      if (!ExecuteStatement(db, sql, KeepFirstColumnAsNumber, &changed)) return RollbackAndFail(db);
      if (changed > 0) removed.push_back(id);
    }
    from = semi + 1;
  }
  if (!ExecuteStatement(db, kDeleteOrphanParams, nullptr, nullptr)) return RollbackAndFail(db);
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  if (!RecordRemoval(db, "remove", removed)) return RollbackAndFail(db);
  SealIfDue(db);
  return EndTransaction(db, true);
}

bool VacuumDatabase(EvtDatabase *db) {
  if (TakesNamedVacuum(db))
    return ExecuteStatement(db, u"VACUUM[Events]", nullptr, nullptr) &&
           ExecuteStatement(db, u"VACUUM[Params]", nullptr, nullptr);
  return ExecuteStatement(db, u"VACUUM;", nullptr, nullptr);
}

}  // namespace kelm
