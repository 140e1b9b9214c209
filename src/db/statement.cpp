// Statements on the open connection: SQL text in UTF-16, passed to the engine
// in UTF-8, rows handed back in UTF-16; transactions, the last row id and the
// last error.
#include <exception>
#include <new>
#include <string>

#include "db/database.h"
#include "platform/console.h"
#include "platform/fail_points.h"

namespace kelm {
namespace {

// The engine's result codes for a file that another connection holds.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

bool IsBusyResult(int rc) {
  const int primary = rc & 0xff;
  return primary == kSqliteBusy || primary == kSqliteLocked;
}

// What the row adapter carries from ExecuteStatement to the caller's callback.
struct RowRelay {
  DbRowCallback callback;
  void *data;
  std::exception_ptr failure;  // thrown by the callback; raised again after the statement
};

// One row's values in UTF-16, each in its own allocation; freed last to first.
class Utf16Row {
 public:
  explicit Utf16Row(int count) : count_(count > 0 ? count : 0) {
    values_ = platform::NewZeroedArray<WChar *>(static_cast<size_t>(count_ > 0 ? count_ : 1));
  }
  ~Utf16Row() {
    if (!values_) return;
    for (int i = count_ - 1; i >= 0; --i) delete[] values_[i];
    delete[] values_;
  }
  Utf16Row(const Utf16Row &) = delete;
  Utf16Row &operator=(const Utf16Row &) = delete;

  bool ok() const { return values_ != nullptr; }
  WChar **values() const { return values_; }

  // A NULL value, or one that cannot be converted, stays a null pointer.
  void Set(int i, const char *utf8) {
    if (!utf8) return;
    try {
      std::u16string text = Utf8ToUtf16(utf8);
      WChar *copy = platform::NewZeroedArray<WChar>(text.size() + 1);
      if (!copy) return;
      text.copy(copy, text.size());
      copy[text.size()] = 0;
      values_[i] = copy;
    } catch (...) {
    }
  }

 private:
  int count_;
  WChar **values_;
};

// The engine's row callback. A non-zero result makes the engine abort the
// statement: the caller asked to stop, or the row could not be built.
int RowAdapter(void *relayData, int columnCount, char **values, char ** /*names*/) {
  RowRelay *relay = static_cast<RowRelay *>(relayData);
  if (!relay->callback) return 0;
  Utf16Row row(columnCount);
  if (!row.ok()) return 1;
  for (int i = 0; i < columnCount; ++i) row.Set(i, values ? values[i] : nullptr);
  try {
    return relay->callback(columnCount, row.values(), relay->data) != 0 ? 1 : 0;
  } catch (...) {
    // No exception may cross the engine's frames.
    relay->failure = std::current_exception();
    return 1;
  }
}

// The engine's error text goes to standard output, then back to the engine.
void ReportEngineError(EvtDatabase *db, char *message) {
  if (!message) return;
  platform::PrintToStdout("Error executing query: ");
  platform::PrintToStdout(message);
  platform::PrintToStdout("\n");
  db->entryPoints.free(message);
}

}  // namespace

bool ExecuteStatement(EvtDatabase *db, const WChar *sql, DbRowCallback callback, void *data) {
  if (!db->connection || !db->entryPoints.exec || !sql) return false;
  std::string utf8;
  try {
    utf8 = Utf16ToUtf8(sql);
  } catch (...) {
    return false;  // the text could not be converted: the engine is not called
  }
  RowRelay relay{callback, data, nullptr};
  char *message = nullptr;
  int rc = db->entryPoints.exec(db->connection, utf8.c_str(), RowAdapter, &relay, &message);
  ReportEngineError(db, message);
  if (IsBusyResult(rc)) db->metBusy = true;
  if (relay.failure) std::rethrow_exception(relay.failure);
  return rc == 0;
}

bool BeginTransaction(EvtDatabase *db) {
  return ExecuteStatement(db, u"BEGIN IMMEDIATE;", nullptr, nullptr);
}

bool EndTransaction(EvtDatabase *db, int32_t commit) {
  return ExecuteStatement(db, commit ? u"COMMIT;" : u"ROLLBACK;", nullptr, nullptr);
}

void RollBackTransaction(EvtDatabase *db) { static_cast<void>(EndTransaction(db, 0)); }

bool MetBusyDatabase(const EvtDatabase *db) { return db->metBusy; }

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
