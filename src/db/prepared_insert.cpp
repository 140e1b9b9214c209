#include "db/prepared_insert.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "db/engine_result.h"
#include "platform/fail_points.h"

namespace kelm {
namespace {

constexpr int kSqliteOk = 0;
constexpr int kSqliteRow = 100;
constexpr int kSqliteDone = 101;
constexpr int kSqliteInteger = 1;

// The storage's statements with their values as parameters, in the order of
// the columns of the text statements.
constexpr char kSelectType[] = "select * from Types where SourceId=?1 and Name=?2;";
constexpr char kInsertType[] = "insert into Types (SourceId, Name) values (?1, ?2);";
constexpr char kInsertEvent[] =
    "insert into Events (SourceId, TypeId, Type, Date, Msg) values (?1, ?2, ?3, ?4, ?5);";
constexpr char kInsertParam[] = "insert into Params (EventId, SortNumber, Value) values (?1, ?2, ?3);";
constexpr char kInsertLink[] =
    "insert into EventChain (Seq, Kind, EventId, LastId, Detail, Digests, Link) values (?1, ?2, ?3, ?4, ?5, ?6, ?7);";

// A value that is not plain is converted on the stack up to this many
// units; a longer one takes a buffer of its own.
constexpr size_t kStackValueUnits = 1024;

// True when every unit of the text stays itself through the text
// statement's conversions (to UTF-8 here, to the file's encoding in the
// engine): no surrogate, and neither U+FFFE nor U+FFFF, which the engine
// reads from UTF-8 as U+FFFD.
bool IsPlain(std::u16string_view text) {
  for (WChar c : text)
    if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) return false;
  return true;
}

bool Prepare(EvtDatabase *db, const char *sql, sqlite3_statement **stmt) {
  *stmt = nullptr;
  const int rc = db->statementEntryPoints.prepare_v2(db->connection, sql, -1, stmt, nullptr);
  if (rc == kSqliteOk && *stmt) return true;
  if (*stmt) db->statementEntryPoints.finalize(*stmt);
  *stmt = nullptr;
  return false;
}

// The engine's error text of the connection, printed as the text
// statements' is.
void PrintConnectionError(EvtDatabase *db) {
  const auto *text = static_cast<const WChar *>(db->entryPoints.errmsg16(db->connection));
  if (!text) return;
  try {
    PrintEngineError(Utf16ToUtf8(text).c_str());
  } catch (...) {
    // No memory for the text: the failure is still recorded.
  }
}

// Ends one use of a statement with the engine's result `rc` (of its last
// bind or step) and resets it for the next row. True when it ran to its end;
// otherwise the failure is printed and recorded as a text statement's is.
bool Finish(EvtDatabase *db, sqlite3_statement *stmt, int rc) {
  const bool done = rc == kSqliteDone;
  if (!done) PrintConnectionError(db);
  db->statementEntryPoints.reset(stmt);
  NoteEngineResult(db, done ? kSqliteOk : rc);
  return done;
}

// Binds the numbers to ?1.. of stmt; the engine's result of the first bind
// that failed, else 0.
int BindInts(EvtDatabase *db, sqlite3_statement *stmt, std::initializer_list<int32_t> values) {
  int index = 1;
  for (int32_t value : values) {
    const int rc = db->statementEntryPoints.bind_int(stmt, index++, value);
    if (rc != kSqliteOk) return rc;
  }
  return kSqliteOk;
}

// Steps an insert with its values bound (bindResult the binds' result);
// the new row's id, or `failed`.
DbId RunInsert(EvtDatabase *db, sqlite3_statement *stmt, int bindResult, Outcome failed) {
  const int rc = bindResult == kSqliteOk ? db->statementEntryPoints.step(stmt) : bindResult;
  if (!Finish(db, stmt, rc)) return {failed, 0};
  return {Outcome::kOk, GetLastInsertId(db)};
}

// The first column as the text look-up reads it: its decimal text, whose
// reading keeps an integer's low 32 bits.
int32_t FirstColumnAsDecimal(const SqliteStatementEntryPoints &sp, sqlite3_statement *stmt) {
  if (sp.column_type(stmt, 0) == kSqliteInteger)
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sp.column_int64(stmt, 0))));
  return ParseDecimal(static_cast<const WChar *>(sp.column_text16(stmt, 0)));
}

}  // namespace

bool PrepareInserts(EvtDatabase *db) {
  FinalizeInserts(db);
  if (!db->connection || !db->statementEntryPoints.prepare_v2) return false;
  PreparedInserts &s = db->inserts;
  if (Prepare(db, kSelectType, &s.selectType) && Prepare(db, kInsertType, &s.insertType) &&
      Prepare(db, kInsertEvent, &s.insertEvent) && Prepare(db, kInsertParam, &s.insertParam)) {
    // Without it (a file whose chain cannot be had) the records go as text.
    static_cast<void>(Prepare(db, kInsertLink, &s.insertLink));
    return true;
  }
  FinalizeInserts(db);
  return false;
}

void FinalizeInserts(EvtDatabase *db) {
  PreparedInserts &s = db->inserts;
  for (sqlite3_statement **stmt : {&s.selectType, &s.insertType, &s.insertEvent, &s.insertParam, &s.insertLink}) {
    if (*stmt && db->statementEntryPoints.finalize) db->statementEntryPoints.finalize(*stmt);
    *stmt = nullptr;
  }
}

bool HasPreparedInserts(const EvtDatabase *db) { return db->inserts.insertParam != nullptr; }

// As the text look-up: the first column of the last matching row, else a
// row added.
DbId PreparedTypeId(EvtDatabase *db, int32_t source, int32_t action) {
  const SqliteStatementEntryPoints &sp = db->statementEntryPoints;
  sqlite3_statement *select = db->inserts.selectType;
  bool found = false;
  int32_t id = 0;
  int rc = BindInts(db, select, {source, action});
  if (rc == kSqliteOk)
    while ((rc = sp.step(select)) == kSqliteRow) {
      found = true;
      id = FirstColumnAsDecimal(sp, select);
    }
  if (!Finish(db, select, rc)) return {Outcome::kTypeFailed, 0};
  if (found) return {Outcome::kOk, id};
  sqlite3_statement *insert = db->inserts.insertType;
  return RunInsert(db, insert, BindInts(db, insert, {source, action}), Outcome::kTypeFailed);
}

DbId PreparedEvent(EvtDatabase *db, int32_t source, int32_t typeId, int32_t eventType,
                   int32_t messageId, int64_t eventDate) {
  sqlite3_statement *insert = db->inserts.insertEvent;
  int rc = BindInts(db, insert, {source, typeId, eventType});
  if (rc == kSqliteOk) rc = db->statementEntryPoints.bind_int64(insert, 4, eventDate);
  if (rc == kSqliteOk) rc = db->statementEntryPoints.bind_int(insert, 5, messageId);
  return RunInsert(db, insert, rc, Outcome::kEventFailed);
}

// A plain value is bound as it is, in UTF-16; any other as the UTF-8 that
// the text statement would carry (the same conversion), which the engine
// then treats as it treats the statement's, so the stored text is the same
// in a file of either encoding.
DbId PreparedParam(EvtDatabase *db, int32_t eventId, int32_t sortNumber, const WChar *value) {
  const SqliteStatementEntryPoints &sp = db->statementEntryPoints;
  sqlite3_statement *insert = db->inserts.insertParam;
  const std::u16string_view text(value, WLength(value));
  // Bound without a copy: the text outlives the step, and the next row binds
  // its own before the statement runs again.
  if (IsPlain(text)) {
    int rc = BindInts(db, insert, {eventId, sortNumber});
    if (rc == kSqliteOk) rc = sp.bind_text16(insert, 3, text.data(), static_cast<int>(text.size() * 2), nullptr);
    return RunInsert(db, insert, rc, Outcome::kParamFailed);
  }
  char onStack[3 * kStackValueUnits];
  std::unique_ptr<char[]> onHeap;
  char *utf8 = onStack;
  if (text.size() > kStackValueUnits) {
    onHeap.reset(platform::NewZeroedArray<char>(3 * text.size()));
    if (!onHeap) {
      NoteNoMemory(db);
      return {Outcome::kParamFailed, 0};
    }
    utf8 = onHeap.get();
  }
  const size_t bytes = Utf16ToUtf8Into(text, utf8);
  int rc = BindInts(db, insert, {eventId, sortNumber});
  if (rc == kSqliteOk) rc = sp.bind_text(insert, 3, utf8, static_cast<int>(bytes), nullptr);
  return RunInsert(db, insert, rc, Outcome::kParamFailed);
}

bool HasPreparedLink(const EvtDatabase *db) { return db->inserts.insertLink != nullptr; }

bool PreparedLink(EvtDatabase *db, int64_t seq, int32_t kind, int64_t first, int64_t last, const std::string &detail,
                  const std::string &digests, const std::string &link) {
  const SqliteStatementEntryPoints &sp = db->statementEntryPoints;
  sqlite3_statement *insert = db->inserts.insertLink;
  int rc = sp.bind_int64(insert, 1, seq);
  if (rc == kSqliteOk) rc = sp.bind_int(insert, 2, kind);
  if (rc == kSqliteOk) rc = sp.bind_int64(insert, 3, first);
  if (rc == kSqliteOk) rc = sp.bind_int64(insert, 4, last);
  if (rc == kSqliteOk) rc = sp.bind_text(insert, 5, detail.data(), static_cast<int>(detail.size()), nullptr);
  if (rc == kSqliteOk) rc = sp.bind_text(insert, 6, digests.data(), static_cast<int>(digests.size()), nullptr);
  if (rc == kSqliteOk) rc = sp.bind_text(insert, 7, link.data(), static_cast<int>(link.size()), nullptr);
  return RunInsert(db, insert, rc, Outcome::kEventFailed).ok();
}

}  // namespace kelm
