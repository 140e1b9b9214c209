// Statements on the open connection: SQL text in UTF-16, passed to the engine
// in UTF-8, rows handed back in UTF-16; transactions, the last row id and the
// last error.
#include <cstddef>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "chain/record.h"
#include "db/database.h"
#include "db/engine_result.h"
#include "platform/console.h"
#include "platform/fail_points.h"

namespace kelm {
namespace {

// The engine's result codes for a file that another connection holds.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

// The engine's result codes for data that it refuses.
constexpr int kSqliteTooBig = 18;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteMismatch = 20;
constexpr int kSqliteRange = 25;

bool IsBusyResult(int rc) {
  const int primary = rc & 0xff;
  return primary == kSqliteBusy || primary == kSqliteLocked;
}

// What the engine's answer to a statement came to. Extended codes carry the
// primary one in their low byte.
DbResult StatementResult(int rc) {
  const int32_t primary = rc & 0xff;
  if (primary == 0) return {Outcome::kOk, 0};
  return {IsBusyResult(rc) ? Outcome::kBusy : Outcome::kEngineFailed, primary};
}

// Results that may tell of a file other than the one last found usable: a
// missing table, a file moved away from under the connection, a damaged file
// or none of the engine's.
constexpr int kSqliteError = 1;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

bool MayBeAnotherFile(int rc) {
  const int primary = rc & 0xff;
  return primary == kSqliteError || primary == kSqliteReadOnly || primary == kSqliteCorrupt ||
         primary == kSqliteNotADatabase;
}

// One row's values in UTF-16, in buffers kept from row to row of a
// statement: every value with its terminator in one text, and the pointers
// into it (null for NULL).
class Utf16Rows {
 public:
  // False when there is no memory for the row.
  [[nodiscard]] bool Build(int count, char **values) {
    const auto columns = static_cast<size_t>(count > 0 ? count : 0);
    try {
      if (pointers_.size() < columns + 1) pointers_.resize(columns + 1);
      size_t at = 0;
      for (size_t i = 0; i < columns; ++i) {
        const char *utf8 = values ? values[i] : nullptr;
        if (!utf8) {
          pointers_[i] = nullptr;
          continue;
        }
        const size_t length = std::strlen(utf8);
        if (text_.size() < at + length + 1) Grow(at + length + 1, i);
        pointers_[i] = text_.data() + at;
        at += Utf8ToUtf16Into(std::string_view(utf8, length), text_.data() + at) + 1;
      }
    } catch (const std::bad_alloc &) {
      return false;
    }
    return true;
  }
  WChar **values() { return pointers_.data(); }

 private:
  // Room for `units`; the first `done` pointers follow the text if it moves.
  void Grow(size_t units, size_t done) {
    if (offsets_.size() < done) offsets_.resize(done);
    for (size_t i = 0; i < done; ++i) offsets_[i] = pointers_[i] ? pointers_[i] - text_.data() : -1;
    text_.resize(2 * units);
    for (size_t i = 0; i < done; ++i) pointers_[i] = offsets_[i] < 0 ? nullptr : text_.data() + offsets_[i];
  }

  std::vector<WChar, platform::WorkingMemoryAllocator<WChar>> text_;
  std::vector<WChar *, platform::WorkingMemoryAllocator<WChar *>> pointers_;
  std::vector<std::ptrdiff_t, platform::WorkingMemoryAllocator<std::ptrdiff_t>> offsets_;  // while growing
};

// What the row adapter carries from ExecuteStatement to the caller's callback.
struct RowRelay {
  DbRowCallback callback;
  void *data;
  std::exception_ptr failure;  // thrown by the callback; raised again after the statement
  Utf16Rows row;
};

// The engine's row callback. A non-zero result makes the engine abort the
// statement: the caller asked to stop, or the row could not be built.
int RowAdapter(void *relayData, int columnCount, char **values, char ** /*names*/) {
  RowRelay *relay = static_cast<RowRelay *>(relayData);
  if (!relay->callback) return 0;
  if (!relay->row.Build(columnCount, values)) return 1;
  try {
    return relay->callback(columnCount, relay->row.values(), relay->data) != 0 ? 1 : 0;
  } catch (...) {
    // No exception may cross the engine's frames.
    relay->failure = std::current_exception();
    return 1;
  }
}

// The engine's error text goes to standard output, then back to the engine.
void ReportEngineError(EvtDatabase *db, char *message) {
  if (!message) return;
  PrintEngineError(message);
  db->entryPoints.free(message);
}

}  // namespace

void PrintEngineError(const char *message) {
  if (!message) return;
  platform::PrintToStdout("Error executing query: ");
  platform::PrintToStdout(message);
  platform::PrintToStdout("\n");
}

void NoteEngineResult(EvtDatabase *db, int rc) {
  if (IsBusyResult(rc)) db->metBusy = true;
  db->lastStatement = StatementResult(rc);
  // The next write checks the file again, in case the look at the entry
  // could not tell it from the one found usable (a file made anew at a freed
  // inode number where the file system keeps no birth time).
  if (MayBeAnotherFile(rc)) db->usableFile = FileAtEntry{};
}

bool ExecuteStatement(EvtDatabase *db, const WChar *sql, DbRowCallback callback, void *data) {
  if (!db->connection || !db->entryPoints.exec || !sql) {
    db->lastStatement = {Outcome::kNoConnection, 0};  // no fault of the statement's data
    return false;
  }
  std::string utf8;
  try {
    utf8 = Utf16ToUtf8(sql);
  } catch (const std::bad_alloc &) {
    NoteNoMemory(db);
    return false;
  } catch (...) {
    db->lastStatement = {Outcome::kNotConverted, 0};
    return false;  // the text could not be converted: the engine is not called
  }
  RowRelay relay{callback, data, nullptr, {}};
  char *message = nullptr;
  int rc = db->entryPoints.exec(db->connection, utf8.c_str(), RowAdapter, &relay, &message);
  ReportEngineError(db, message);
  NoteEngineResult(db, rc);
  if (relay.failure) std::rethrow_exception(relay.failure);
  return rc == 0;
}

// The chain's head is compared again in every transaction, and forgotten
// when a transaction does not commit.
bool BeginTransaction(EvtDatabase *db) {
  db->chain.checkedInTransaction = false;
  if (db->chain.run) db->chain.run->Clear();
  return ExecuteStatement(db, u"BEGIN IMMEDIATE;", nullptr, nullptr);
}

bool EndTransaction(EvtDatabase *db, bool commit) {
  db->chain.checkedInTransaction = false;
  const bool ended = ExecuteStatement(db, commit ? u"COMMIT;" : u"ROLLBACK;", nullptr, nullptr);
  if (!commit || !ended) db->chain.known = false;
  if (db->chain.run) db->chain.run->Clear();
  return ended;
}

void RollBackTransaction(EvtDatabase *db) { static_cast<void>(EndTransaction(db, false)); }

bool MetBusyDatabase(const EvtDatabase *db) { return db->metBusy; }

Outcome FailureOrBusy(const EvtDatabase *db, Outcome step) {
  return MetBusyDatabase(db) ? Outcome::kBusy : step;
}

void NoteNoMemory(EvtDatabase *db) { db->lastStatement = {Outcome::kNoMemory, 0}; }

bool LastFailureIsEventsOwn(const EvtDatabase *db) {
  if (db->lastStatement.outcome == Outcome::kNotConverted) return true;
  if (db->lastStatement.outcome != Outcome::kEngineFailed) return false;
  switch (db->lastStatement.engineCode) {
    case kSqliteTooBig:
    case kSqliteConstraint:
    case kSqliteMismatch:
    case kSqliteRange:
      return true;
    default:
      return false;
  }
}

int32_t GetLastInsertId(EvtDatabase *db) {
  if (!db->connection || !db->entryPoints.last_insert_rowid) return 0;
  int64_t id = db->entryPoints.last_insert_rowid(db->connection);
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id)));
}

// Copies at most size - 1 characters and adds no terminator beyond the
// message's own: callers pass a zero-filled buffer.
bool GetLastDbError(EvtDatabase *db, int32_t *code, WChar *message, int32_t size) {
  if (!db->connection || !db->entryPoints.errcode) return false;
  int engineCode = db->entryPoints.errcode(db->connection);
  if (engineCode == 0) return false;
  if (code) *code = engineCode;
  const WChar *text = static_cast<const WChar *>(db->entryPoints.errmsg16(db->connection));
  if (text && message && size > 1) {
    size_t limit = static_cast<size_t>(size) - 1;
    size_t i = 0;
    for (; i < limit && text[i]; ++i) message[i] = text[i];
    if (i < limit) message[i] = 0;
  }
  return true;
}

}  // namespace kelm
