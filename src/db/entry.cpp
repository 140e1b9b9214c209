// Entering and leaving the database: the cross-process lock plus one
// connection, for one unit of work.
#include "chain/record.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/database_files.h"
#include "db/prepared_insert.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/lock.h"

namespace kelm {
namespace {

constexpr int32_t kFaulted = -1;

// How long a statement waits for a file that another connection holds
// before it fails as busy. A foreign reader's read transaction, or another
// program's writer, is outlasted for this long; meanwhile this process keeps
// the cross-process lock, so the library's other processes wait behind it
// for as long. Two seconds: the writer's batch interval, many times a
// viewer's short read, and short enough that a synchronous caller learns of
// a file held for longer soon.
constexpr char kBusyTimeout[] = "PRAGMA busy_timeout = 2000;";

// The busy time-out is a property of the connection, not of the file: it
// writes nothing, and a connection without it still works (it fails at once
// when the file is held).
void SetBusyTimeout(EvtDatabase *db, sqlite3_handle *connection) {
  if (!db->entryPoints.exec) return;
  char *message = nullptr;
  db->entryPoints.exec(connection, kBusyTimeout, nullptr, nullptr, &message);
  if (message) db->entryPoints.free(message);
}

int32_t OpenConnectionBody(void *state) {
  EvtDatabase *db = static_cast<EvtDatabase *>(state);
  try {
    // Checked just before the engine opens the file by its name. The look
    // that tells the kind also keeps which file it is, before the engine
    // would create a missing one: a write then knows whether the file
    // vanished or was replaced since the last one.
    if (!DatabaseFilesAreRegular(db->path, &db->fileAtEntry)) return 0;
    // Looked at by name (a stat), cleared only when set: the clearing opens
    // the file by the rule of protected links and changes it through the
    // opened file, which every entry would otherwise pay for.
    if (platform::IsReadOnly(db->path)) platform::ClearReadOnly(db->path);
    sqlite3_handle *connection = nullptr;
    if (platform::ShouldFail(platform::FailPoint::SqliteOpen)) return 0;
    if (db->entryPoints.open16(db->path, &connection) == 0) {
      SetBusyTimeout(db, connection);
      db->connection = connection;
      return 1;
    }
    // A failed open may still have made a handle; it is not kept.
    if (connection) db->entryPoints.close(connection);
  } catch (...) {
  }
  return 0;
}

}  // namespace

bool OpenConnection(EvtDatabase *db) {
  if (!db->entryPoints.open16 || !db->entryPoints.close) return false;
  db->connection = nullptr;
  int32_t result = platform::RunGuarded(OpenConnectionBody, db, kFaulted);
  if (result == kFaulted) db->connection = nullptr;
  return result == 1;
}

void CloseConnection(EvtDatabase *db) {
  if (!db->connection) return;
  // A statement still prepared (a fault ended its batch) would keep the
  // connection open.
  FinalizeInserts(db);
  sqlite3_handle *connection = db->connection;
  db->connection = nullptr;
  if (db->entryPoints.close) db->entryPoints.close(connection);
}

bool EnterDatabase(EvtDatabase *db) {
  if (!db->mutex) return false;
  if (!platform::AcquireNamedLock(db->mutex)) return false;
  db->metBusy = false;  // a new unit of work
  // A transaction that ended with the last connection (a fault, a failed
  // commit) leaves no events of its own to the chain of this one.
  db->chain.checkedInTransaction = false;
  if (db->chain.run) db->chain.run->Clear();
  if (OpenConnection(db)) return true;
  platform::ReleaseNamedLock(db->mutex);
  return false;
}

// Without an open connection, or without a hold of the lock through this
// object, that resource is left alone: leaving twice is harmless.
bool LeaveDatabase(EvtDatabase *db) {
  CloseConnection(db);
  if (db->mutex) platform::ReleaseNamedLock(db->mutex);
  return true;
}

DatabaseEntry::DatabaseEntry(EvtDatabase *db)
    : db_(db),
      entered_(EnterDatabase(db)),
      cleanup_(entered_ ? &LeaveOnFault : &NothingToLeave, db) {}

DatabaseEntry::~DatabaseEntry() { Leave(); }

void DatabaseEntry::Leave() {
  if (!entered_) return;
  entered_ = false;
  cleanup_.fn = &NothingToLeave;
  static_cast<void>(LeaveDatabase(db_));  // leaving cannot fail
}

void DatabaseEntry::LeaveOnFault(void *db) {
  static_cast<void>(LeaveDatabase(static_cast<EvtDatabase *>(db)));
}

void DatabaseEntry::NothingToLeave(void *) {}

}  // namespace kelm
