// Entering and leaving the database: the cross-process lock plus one
// connection, for one unit of work.
#include "db/connection.h"
#include "db/database.h"
#include "db/database_files.h"
#include "platform/fail_points.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/lock.h"

namespace kelm {
namespace {

constexpr int32_t kFaulted = -1;

int32_t OpenConnectionBody(void *state) {
  EvtDatabase *db = static_cast<EvtDatabase *>(state);
  try {
    if (!DatabaseFilesAreRegular(db->path)) return 0;
    if (platform::FileExists(db->path) && platform::IsReadOnly(db->path))
      platform::ClearReadOnly(db->path);
    sqlite3_handle *connection = nullptr;
    if (platform::ShouldFail(platform::FailPoint::SqliteOpen)) return 0;
    if (db->entryPoints.open16(db->path, &connection) == 0) {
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

int32_t OpenConnection(EvtDatabase *db) {
  if (!db->entryPoints.open16 || !db->entryPoints.close) return 0;
  db->connection = nullptr;
  int32_t result = platform::RunGuarded(OpenConnectionBody, db, kFaulted);
  if (result == kFaulted) db->connection = nullptr;
  return result == 1 ? 1 : 0;
}

void CloseConnection(EvtDatabase *db) {
  if (!db->connection) return;
  sqlite3_handle *connection = db->connection;
  db->connection = nullptr;
  if (db->entryPoints.close) db->entryPoints.close(connection);
}

int32_t EnterDatabase(EvtDatabase *db) {
  if (!db->mutex) return 0;
  if (!platform::AcquireNamedLock(db->mutex)) return 0;
  if (OpenConnection(db)) return 1;
  platform::ReleaseNamedLock(db->mutex);
  return 0;
}

// Without an open connection, or without a hold of the lock through this
// object, that resource is left alone: leaving twice is harmless.
int32_t LeaveDatabase(EvtDatabase *db) {
  CloseConnection(db);
  if (db->mutex) platform::ReleaseNamedLock(db->mutex);
  return 1;
}

DatabaseEntry::DatabaseEntry(EvtDatabase *db)
    : db_(db),
      entered_(EnterDatabase(db) == 1),
      cleanup_(entered_ ? &LeaveOnFault : &NothingToLeave, db) {}

DatabaseEntry::~DatabaseEntry() { Leave(); }

void DatabaseEntry::Leave() {
  if (!entered_) return;
  entered_ = false;
  cleanup_.fn = &NothingToLeave;
  LeaveDatabase(db_);
}

void DatabaseEntry::LeaveOnFault(void *db) { LeaveDatabase(static_cast<EvtDatabase *>(db)); }

void DatabaseEntry::NothingToLeave(void *) {}

}  // namespace kelm
