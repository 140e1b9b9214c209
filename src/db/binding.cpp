// Binding SQLite at run time: the named lock, the library, its seven
// entry points and the optional statement functions.
#include <cstring>

#include "common/buffer_sizes.h"
#include "db/database.h"
#include "platform/lock.h"
#include "platform/modules.h"

namespace kelm {

// Shared with every program that uses the event database.
const WChar kDbMutexBaseName[] = u"06D55466_2O12_4z2i_VA11-097D82EZ598A";

namespace {

void ResetBinding(EvtDatabase *db) {
  db->library = nullptr;
  db->connection = nullptr;
  db->mutex = nullptr;
  std::memset(&db->entryPoints, 0, sizeof db->entryPoints);
  std::memset(&db->statementEntryPoints, 0, sizeof db->statementEntryPoints);
  std::memset(&db->inserts, 0, sizeof db->inserts);
  db->vacuumForm = VacuumForm::Unknown;  // a property of the library bound
  db->lockUntrusted = false;
}

using platform::ResolveSymbol;

bool ResolveEntryPoints(platform::ModuleHandle library, SqliteEntryPoints &ep) {
  return ResolveSymbol(library, "sqlite3_open16", ep.open16) &&
         ResolveSymbol(library, "sqlite3_close", ep.close) &&
         ResolveSymbol(library, "sqlite3_errmsg16", ep.errmsg16) &&
         ResolveSymbol(library, "sqlite3_errcode", ep.errcode) &&
         ResolveSymbol(library, "sqlite3_exec", ep.exec) &&
         ResolveSymbol(library, "sqlite3_free", ep.free) &&
         ResolveSymbol(library, "sqlite3_last_insert_rowid", ep.last_insert_rowid);
}

// All of them, or none: a library that lacks one keeps the batches on text.
void ResolveStatementEntryPoints(platform::ModuleHandle library, SqliteStatementEntryPoints &sp) {
  const bool all = ResolveSymbol(library, "sqlite3_prepare_v2", sp.prepare_v2) &&
                   ResolveSymbol(library, "sqlite3_bind_int", sp.bind_int) &&
                   ResolveSymbol(library, "sqlite3_bind_int64", sp.bind_int64) &&
                   ResolveSymbol(library, "sqlite3_bind_text", sp.bind_text) &&
                   ResolveSymbol(library, "sqlite3_bind_text16", sp.bind_text16) &&
                   ResolveSymbol(library, "sqlite3_step", sp.step) &&
                   ResolveSymbol(library, "sqlite3_reset", sp.reset) &&
                   ResolveSymbol(library, "sqlite3_column_type", sp.column_type) &&
                   ResolveSymbol(library, "sqlite3_column_int64", sp.column_int64) &&
                   ResolveSymbol(library, "sqlite3_column_text16", sp.column_text16) &&
                   ResolveSymbol(library, "sqlite3_finalize", sp.finalize);
  if (!all) std::memset(&sp, 0, sizeof sp);
}

// The library and its entry points, into a record whose binding was reset.
bool LoadSqlite(EvtDatabase *db, const WChar *libraryPath) {
  db->library = platform::OpenLibrary(libraryPath);
  if (!db->library) return false;
  if (!ResolveEntryPoints(db->library, db->entryPoints)) return false;
  ResolveStatementEntryPoints(db->library, db->statementEntryPoints);
  return true;
}

}  // namespace

void MakeMutexName(const WChar *baseName, WChar *buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  // Newer systems, and older ones under 32-bit emulation, keep one name for
  // all sessions in the global namespace.
  bool global = platform::SystemNewerThan50() || platform::Wow64Flag() != 0;
  WFormat(buffer, static_cast<size_t>(size), global ? u"Global\\%s" : u"%s", baseName);
}

// What a failed binding acquired stays in the record for UnbindSqlite.
bool BindSqlite(EvtDatabase *db, const WChar *libraryPath, const WChar *mutexBaseName) {
  ResetBinding(db);
  WChar name[kPathChars] = {};
  MakeMutexName(mutexBaseName, name, kPathChars);
  platform::NamedLockError error = platform::NamedLockError::None;
  db->mutex = platform::OpenNamedLock(name, db->path, &error);
  db->lockUntrusted = error == platform::NamedLockError::Untrusted;
  if (!db->mutex) return false;
  return LoadSqlite(db, libraryPath);
}

bool BindSqliteWithoutLock(EvtDatabase *db, const WChar *libraryPath) {
  ResetBinding(db);
  return LoadSqlite(db, libraryPath);
}

bool UnbindSqlite(EvtDatabase *db) {
  if (db->mutex) {
    platform::CloseNamedLock(db->mutex);
    db->mutex = nullptr;
  }
  if (!db->library) return false;
  platform::CloseLibrary(db->library);
  ResetBinding(db);
  return true;
}

}  // namespace kelm
