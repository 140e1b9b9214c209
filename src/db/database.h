// The event database object: SQLite bound at run time, the cross-process
// lock, entering and leaving (lock plus connection), statements with rows in
// UTF-16, transactions, the last row id and the last error.
#pragma once

#include <cstdint>

#include "common/buffer_sizes.h"
#include "common/text.h"
#include "db/outcome.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/lock.h"
#include "platform/modules.h"
#include "report/report_writer.h"

namespace kelm {

struct sqlite3_handle;     // opaque sqlite3*
struct sqlite3_statement;  // opaque sqlite3_stmt*

// The seven SQLite functions the library uses, with their published types.
struct SqliteEntryPoints {
  int (*open16)(const void *filename, sqlite3_handle **db);
  int (*close)(sqlite3_handle *db);
  const void *(*errmsg16)(sqlite3_handle *db);
  int (*errcode)(sqlite3_handle *db);
  int (*exec)(sqlite3_handle *db, const char *sql, int (*callback)(void *, int, char **, char **),
              void *data, char **errmsg);
  void (*free)(void *p);
  int64_t (*last_insert_rowid)(sqlite3_handle *db);
};

// Statement functions that a SQLite library may offer besides the seven,
// bound all or none: with them a writer's batch binds its rows to statements
// prepared once per entry, without them it runs the same statements as text.
struct SqliteStatementEntryPoints {
  int (*prepare_v2)(sqlite3_handle *db, const char *sql, int bytes, sqlite3_statement **stmt,
                    const char **tail);
  int (*bind_int)(sqlite3_statement *stmt, int index, int value);
  int (*bind_int64)(sqlite3_statement *stmt, int index, int64_t value);
  int (*bind_text)(sqlite3_statement *stmt, int index, const char *text, int bytes,
                   void (*destructor)(void *));
  int (*bind_text16)(sqlite3_statement *stmt, int index, const void *text, int bytes,
                     void (*destructor)(void *));
  int (*step)(sqlite3_statement *stmt);
  int (*reset)(sqlite3_statement *stmt);
  int (*column_type)(sqlite3_statement *stmt, int column);
  int64_t (*column_int64)(sqlite3_statement *stmt, int column);
  const void *(*column_text16)(sqlite3_statement *stmt, int column);
  int (*finalize)(sqlite3_statement *stmt);
};

// The storage statements of a batch while the writer holds them prepared on
// the connection (db/prepared_insert.h); all null otherwise.
struct PreparedInserts {
  sqlite3_statement *selectType;
  sqlite3_statement *insertType;
  sqlite3_statement *insertEvent;
  sqlite3_statement *insertParam;
};

// What an entry found at the database's path before its connection opened
// the file (the engine creates a missing one).
struct FileAtEntry {
  platform::FileKind kind;
  uint64_t identity;  // the file itself (0: not known)
  int64_t created;    // its birth time where the file system keeps one, else 0
  uint64_t size;
  int64_t modified;   // the time of its last write (FileStamp::modified)

  bool present() const { return kind != platform::FileKind::Missing; }
};

// The number of events that the count limit last left in a file, and what
// tells whether it still holds: which file it was (the identity and birth of
// FileAtEntry), its size and last write just after the commit (a file made
// anew at a freed inode number, where no birth time is kept, differs
// there), and the change counter that the file's header was to show after
// the commit. Zeroed: nothing kept.
struct KeptEventCount {
  bool known;
  int64_t events;
  int32_t maxId;  // the highest EventsId then; a later row is a newer one
  uint64_t identity;
  int64_t created;
  uint64_t size;
  int64_t modified;
  uint32_t changeCounter;
};

// What a write transaction that carries the limit check notes for its
// commit: the count kept for the file and whether it held when the
// transaction began (the header's change counter then), the count the
// transaction leaves, and what its deletions took (the file is compacted
// after the commit).
struct LimitTransaction {
  bool begun;
  bool counterRead;
  uint32_t counterAtBegin;
  bool hasKept;
  KeptEventCount kept;
  bool leavesCount;
  KeptEventCount left;
  bool deleted;
  int32_t deletedEvents;
};

// How this engine compacts: found out once per binding.
enum class VacuumForm : int32_t { Unknown = 0, Named, Plain };

struct EvtDatabase {
  platform::ModuleHandle library;
  sqlite3_handle *connection;
  platform::NamedLockHandle mutex;
  SqliteEntryPoints entryPoints;
  SqliteStatementEntryPoints statementEntryPoints;  // all null when the library lacks one
  PreparedInserts inserts;
  WChar path[kPathChars];
  EvtReportWriter reportWriter;
  VacuumForm vacuumForm;
  // A statement of the current entry found the file busy or locked by
  // another connection (after waiting the busy time-out).
  bool metBusy;
  bool lockUntrusted;  // the last binding refused the lock as unsafe
  // How the last statement ended: kOk, or why it failed (with the engine's
  // primary result code when the engine answered).
  DbResult lastStatement;
  FileAtEntry fileAtEntry;  // of the last connection opened
  // The file that this object last found usable (its schema checked or
  // made); identity 0 before the first check.
  FileAtEntry usableFile;
  LimitTransaction limitTransaction;
};

// Row callback of a statement: column count, UTF-16 values (null for NULL),
// the caller's data. Non-zero stops the statement.
using DbRowCallback = int32_t (*)(int32_t columnCount, WChar **values, void *data);

extern const WChar kDbMutexBaseName[];

// Each of these is true for success, which is all their callers act on: why
// a statement failed stays in lastStatement (and the engine's message in the
// connection). Closing is true when a library was bound; leaving always
// succeeds. GetLastDbError is true when the connection has an error, which it
// then copies out.
[[nodiscard]] bool OpenEventDatabase(EvtDatabase *db, const WChar *sqliteLibraryPath,
                                     const WChar *dbPath);
[[nodiscard]] bool CloseEventDatabase(EvtDatabase *db);
// BindSqlite places the cross-process lock beside db->path (on POSIX its
// file lives in the database's folder), so the path must be set first.
[[nodiscard]] bool BindSqlite(EvtDatabase *db, const WChar *libraryPath,
                              const WChar *mutexBaseName);
// The library and its entry points alone, with no lock (mutex stays null):
// for a reader that cannot make the lock and relies on the engine's own
// locking of the file instead.
[[nodiscard]] bool BindSqliteWithoutLock(EvtDatabase *db, const WChar *libraryPath);
[[nodiscard]] bool UnbindSqlite(EvtDatabase *db);
void MakeMutexName(const WChar *baseName, WChar *buffer, int32_t size);
[[nodiscard]] bool EnterDatabase(EvtDatabase *db);
[[nodiscard]] bool LeaveDatabase(EvtDatabase *db);
[[nodiscard]] bool ExecuteStatement(EvtDatabase *db, const WChar *sql, DbRowCallback callback,
                                    void *data);
// Begins a write transaction: the file's write lock is taken at once, so that
// a foreign writer is waited for here with the busy time-out (a read that
// later wants to write would be refused at once instead).
[[nodiscard]] bool BeginTransaction(EvtDatabase *db);
[[nodiscard]] bool EndTransaction(EvtDatabase *db, bool commit);
// Rolls back after a failed step. Its own result is not needed: the caller
// fails anyway, and a transaction left open ends with the connection.
void RollBackTransaction(EvtDatabase *db);
int32_t GetLastInsertId(EvtDatabase *db);
[[nodiscard]] bool GetLastDbError(EvtDatabase *db, int32_t *code, WChar *message, int32_t size);
// True when a statement since the last EnterDatabase failed because another
// connection held the file (busy or locked) for longer than the connection's
// busy time-out.
[[nodiscard]] bool MetBusyDatabase(const EvtDatabase *db);
// The outcome of a failed step, named kBusy instead when a statement since
// the last EnterDatabase met the file held by another connection: nothing was
// decided about the file then.
Outcome FailureOrBusy(const EvtDatabase *db, Outcome step);
// Records that the work for a statement found no memory, so that the
// statement never reached the engine.
void NoteNoMemory(EvtDatabase *db);
// True when the last statement failed for a reason that belongs to the data
// it carried (a value too big, a constraint, a type or a range refused, text
// that could not be converted): the same event would fail again. Everything
// else (busy, locked, I/O, a full disk, no memory, a damaged or missing file
// or table) is the state of the moment and would pass later.
[[nodiscard]] bool LastFailureIsEventsOwn(const EvtDatabase *db);

// One entry into the database for the life of a scope: enters on
// construction and leaves on destruction (or at Leave). While entered it
// registers a guard clean-up that leaves the database when a fault ends the
// enclosing guard, so a fault never leaves the cross-process lock held. The
// clean-up points at the EvtDatabase, which outlives the guard.
class DatabaseEntry {
 public:
  explicit DatabaseEntry(EvtDatabase *db);
  ~DatabaseEntry();
  DatabaseEntry(const DatabaseEntry &) = delete;
  DatabaseEntry &operator=(const DatabaseEntry &) = delete;

  bool entered() const { return entered_; }
  explicit operator bool() const { return entered_; }
  // Leaves now; the destructor then does nothing.
  void Leave();

 private:
  static void LeaveOnFault(void *db);
  static void NothingToLeave(void *db);

  EvtDatabase *db_;
  bool entered_;
  platform::GuardCleanup cleanup_;
};

}  // namespace kelm
