#include "db/storage.h"

#include <memory>

#include "db/chain.h"
#include "db/prepared_insert.h"
#include "platform/fail_points.h"

namespace kelm {
namespace {

constexpr size_t kStatementChars = 128;
// The event row's statement with every number at its widest (a 64-bit date)
// and the terminator.
constexpr size_t kEventStatementChars = 160;
constexpr size_t kParamStatementChars = 1023;

// The id in the first column of the last row, if any row came.
struct FoundId {
  bool found;
  int32_t id;
};

int32_t KeepLastIdOfFirstColumn(int32_t columns, WChar **values, void *data) {
  if (columns > 0) *static_cast<FoundId *>(data) = {true, ParseDecimal(values[0])};
  return 0;
}

// The id of the row that the last statement added, or `failed`.
DbId AddedId(EvtDatabase *db, bool added, Outcome failed) {
  if (!added) return {failed, 0};
  return {Outcome::kOk, GetLastInsertId(db)};
}

// Selects the row id; adds the row when the select found none.
DbId LookUpOrAdd(EvtDatabase *db, const WChar *select, const WChar *insert, Outcome failed) {
  FoundId found{false, 0};
  if (!ExecuteStatement(db, select, KeepLastIdOfFirstColumn, &found)) return {failed, 0};
  if (found.found) return {Outcome::kOk, found.id};
  return AddedId(db, ExecuteStatement(db, insert, nullptr, nullptr), failed);
}

// Apostrophes become quotation marks, so a value can stand between
// apostrophes in the statement text.
void ReplaceApostrophes(WChar *text) {
  for (; *text; ++text)
    if (*text == u'\'') *text = u'"';
}

// The report is the console's copy of the event: a step of it that fails
// never fails the storage, which the database alone decides.
void IgnoreReportResult(bool) {}

Outcome Rollback(EvtDatabase *db, bool own, Outcome result) {
  if (own) RollBackTransaction(db);
  return result;
}

// Splits the list at each '|' and stores each value as the next parameter.
// Returns kOk, kParamFailed or kNoMemory.
Outcome StoreParams(EvtDatabase *db, int32_t eventId, const WChar *paramList, ReportDraft *report) {
  const size_t length = WLength(paramList);
  std::unique_ptr<WChar[]> work(platform::NewZeroedArray<WChar>(length + 1));
  if (!work) {
    NoteNoMemory(db);
    return Outcome::kNoMemory;
  }
  int32_t sortNumber = 0;
  const WChar *from = paramList;
  for (const WChar *bar = WFindChar(from, u'|'); bar; bar = WFindChar(from, u'|')) {
    WCopyN(work.get(), length + 1, from, static_cast<size_t>(bar - from));
    ReplaceApostrophes(work.get());
    if (!InsertParam(db, eventId, sortNumber, work.get()).ok()) return Outcome::kParamFailed;
    if (report) IgnoreReportResult(AddReportParam(&db->reportWriter, report, sortNumber, work.get()));
    from = bar + 1;
    ++sortNumber;
  }
  return Outcome::kOk;
}

}  // namespace

DbId RegisterSource(EvtDatabase *db, int32_t source) {
  WChar select[kStatementChars], insert[kStatementChars];
  WFormat(select, kStatementChars, u"select * from Sources where Source=%d;", source);
  WFormat(insert, kStatementChars, u"insert into Sources (Source) values (%d);", source);
  return LookUpOrAdd(db, select, insert, Outcome::kSourceFailed);
}

DbId GetTypeId(EvtDatabase *db, int32_t source, int32_t action) {
  if (HasPreparedInserts(db)) return PreparedTypeId(db, source, action);
  WChar select[kStatementChars], insert[kStatementChars];
  WFormat(select, kStatementChars, u"select * from Types where SourceId=%d and Name=%d;", source,
          action);
  WFormat(insert, kStatementChars, u"insert into Types (SourceId, Name) values (%d, %d);", source,
          action);
  return LookUpOrAdd(db, select, insert, Outcome::kTypeFailed);
}

DbId InsertEvent(EvtDatabase *db, int32_t source, int32_t typeId, int32_t eventType,
                 int32_t messageId, int64_t eventDate) {
  if (HasPreparedInserts(db)) return PreparedEvent(db, source, typeId, eventType, messageId, eventDate);
  WChar sql[kEventStatementChars];
  const bool added =
      WFormat(sql, kEventStatementChars,
              u"insert into Events (SourceId, TypeId, Type, Date, Msg) values (%d, %d, %d, %lld, %d);",
              source, typeId, eventType, eventDate, messageId) >= 0 &&
      ExecuteStatement(db, sql, nullptr, nullptr);
  return AddedId(db, added, Outcome::kEventFailed);
}

DbId InsertParam(EvtDatabase *db, int32_t eventId, int32_t sortNumber, const WChar *value) {
  if (HasPreparedInserts(db)) return PreparedParam(db, eventId, sortNumber, value);
  static constexpr WChar kInsert[] =
      u"insert into Params (EventId, SortNumber, Value) values (%d, %d, '%s');";
  WChar sql[kParamStatementChars];
  if (WFormat(sql, kParamStatementChars, kInsert, eventId, sortNumber, value) >= 0)
    return AddedId(db, ExecuteStatement(db, sql, nullptr, nullptr), Outcome::kParamFailed);

  // Too long for the fixed buffer: measure the fixed part, then allocate.
  WFormat(sql, kParamStatementChars,
          u"insert into Params (EventId, SortNumber, Value) values (%d, %d, 'WITHOUT');", eventId,
          sortNumber);
  const size_t size = WLength(value) + WLength(sql) + 1;
  std::unique_ptr<WChar[]> big(platform::NewZeroedArray<WChar>(size));
  if (!big) {
    NoteNoMemory(db);
    return {Outcome::kParamFailed, 0};
  }
  WFormat(big.get(), size, kInsert, eventId, sortNumber, value);
  return AddedId(db, ExecuteStatement(db, big.get(), nullptr, nullptr), Outcome::kParamFailed);
}

Outcome StoreEvent(EvtDatabase *db, int32_t source, int32_t fennId, int32_t action,
                   int32_t eventType, int32_t messageId, int64_t eventDate,
                   const WChar *paramList, bool own, bool report, int32_t *storedId) {
  if (own && !BeginTransaction(db)) return Outcome::kBeginFailed;
  const DbId type = GetTypeId(db, source, action);
  if (!type.ok()) return Rollback(db, own, type.outcome);
  const DbId event = InsertEvent(db, source, type.id, eventType, messageId, eventDate);
  if (!event.ok()) return Rollback(db, own, event.outcome);
  const int32_t eventId = event.id;

  // A report that cannot be created does not stop the storage. Its text is
  // held in memory and written in one piece at the commit: at most 830,368
  // bytes (in a string of 1 MiB), which the longest ParamList, 32,767 empty
  // values, gives.
  ReportDraft draft;
  const bool reporting = report && BeginReport(&db->reportWriter, &draft, source, fennId,
                                               eventType, action, messageId);
  Outcome r = paramList ? StoreParams(db, eventId, paramList, reporting ? &draft : nullptr) : Outcome::kOk;
  // The event's link goes in with its rows: both are committed, or neither.
  if (r == Outcome::kOk)
    r = LinkStoredEvent(db, eventId, source, eventType, action, messageId, eventDate, paramList);
  if (r == Outcome::kOk && own && !FlushEventRun(db)) r = Outcome::kEventFailed;
  if (r != Outcome::kOk) {
    if (reporting) IgnoreReportResult(DiscardReport(&db->reportWriter, &draft));
    return Rollback(db, own, r);
  }
  if (reporting) IgnoreReportResult(CommitReport(&db->reportWriter, &draft));
  if (own) SealIfDue(db);
  if (own && !EndTransaction(db, true)) return Outcome::kCommitFailed;
  if (storedId) *storedId = eventId;
  return Outcome::kOk;
}

}  // namespace kelm
